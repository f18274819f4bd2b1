"""Runs one script segment in the console namespace.

A segment runs as the statement exec('<segment>'): its text is read as the contents of a
single-quoted string literal, whose value is then run as a program. Scripts rely on that (they
write "\\n" where a string of theirs is to hold "\n"), so it stays. What this module adds is
where the errors point: the program is compiled with the script file's name and the file's own
line numbers, and its frames are named after the segment, so that a traceback reads
File "demo.txt", line 7, in <segment 3>. A segment that cannot even be read as the literal
(a single quote in it ends the literal early) gets a hint to write strings in double quotes.
"""
import ast
import builtins

# traceback and re are imported where a failure is reported, not here: a script that runs
# cleanly never needs them, and they would add milliseconds to the start of every valdane-run.

QUOTE_HINT = ("Hint: a script segment runs inside exec('...'), so a single quote ends it early: "
              'write strings in double quotes ("text").')

_DETECTED_AT = r'\(detected at line (\d+)\)'


def _line_texts(segment, starts):
    """The segment's lines as the file holds them (the text between the joins)."""
    encoded = segment.encode('utf-8', 'surrogatepass')
    bounds = list(starts) + [len(encoded) + 2]
    return [encoded[bounds[i]:bounds[i + 1] - 2].decode('utf-8', 'replace')
            for i in range(len(starts))]


def _code_lines_per_line(text):
    """How many lines of the program one line of the file gives: one, plus one for each line
    end that an escape in it (a "\\n" written as backslash and n) makes."""
    if '\\' not in text:
        return 1
    try:
        value = ast.literal_eval("'" + text + "'")
    except (SyntaxError, ValueError):
        return 1
    return value.count('\n') + value.count('\r') - value.count('\r\n') + 1


class _Place:
    """Maps the lines of the program that a segment runs to the lines of its file."""

    def __init__(self, segment, filename, number, count, numbers, starts):
        self.filename = filename
        self.number = number
        self.count = count
        self.texts = _line_texts(segment, starts) if numbers else [segment]
        self.numbers = list(numbers) or [1]
        self.code_lines = []
        for text, line in zip(self.texts, self.numbers):
            self.code_lines.extend([line] * _code_lines_per_line(text))

    def file_line(self, code_line):
        if not code_line or code_line < 1:
            return code_line
        if code_line > len(self.code_lines):
            return self.code_lines[-1]
        return self.code_lines[code_line - 1]

    def name(self):
        return '<segment %d>' % self.number


def _remap(tree, place):
    for node in ast.walk(tree):
        for attribute in ('lineno', 'end_lineno'):
            value = getattr(node, attribute, None)
            if value is not None:
                setattr(node, attribute, place.file_line(value))


def _report_syntax_error(error, place, hint, write):
    import traceback
    lines = traceback.format_exception_only(type(error), error)
    if lines and lines[0].startswith('  File ') and lines[0].endswith('\n'):
        lines[0] = lines[0][:-1] + ', in %s\n' % place.name()
    if hint:
        lines.append(QUOTE_HINT + '\n')
    write(''.join(lines))


def _literal_error(error, segment, place):
    """A syntax error of the statement exec('<segment>') itself, placed on the file's line."""
    column = (error.offset or 1) - 1 - len("exec('")
    column = max(0, min(column, len(segment)))
    line, start = 0, 0
    for i, text in enumerate(place.texts):
        if start > column:
            break
        line, line_start = i, start
        start += len(text) + 2  # the join, backslash and n
    offset = column - line_start + 1
    return SyntaxError(error.msg, (place.filename, place.numbers[line], offset, place.texts[line]))


def run_segment(namespace, segment, filename, number, count, numbers, starts, write):
    """Runs the segment; reports its failure through write (the interpreter's). True when it ran
    without an error. SystemExit goes on to the caller."""
    place = _Place(segment, filename, number, count, numbers, starts)
    statement = "exec('" + segment + "')"
    # Parsed under a name that is no file: the parser would otherwise show the line of the
    # script file that has the number of the program's line.
    try:
        outer = ast.parse(statement, '<segment>', 'exec')
    except (SyntaxError, ValueError, OverflowError) as error:
        if isinstance(error, SyntaxError) and error.lineno == 1:
            error = _literal_error(error, segment, place)
        _report_syntax_error(error, place, isinstance(error, SyntaxError) and "'" in segment, write)
        return False

    call = outer.body[0].value if len(outer.body) == 1 and isinstance(outer.body[0], ast.Expr) else None
    plain = (isinstance(call, ast.Call) and isinstance(call.func, ast.Name) and call.func.id == 'exec'
             and len(call.args) == 1 and not call.keywords
             and isinstance(call.args[0], ast.Constant) and isinstance(call.args[0].value, str)
             and namespace.get('exec', builtins.exec) is builtins.exec)
    try:
        if plain:
            try:
                tree = ast.parse(call.args[0].value, '<segment>', 'exec')
            except SyntaxError as error:
                import re
                error.filename = place.filename
                error.msg = re.sub(
                    _DETECTED_AT, lambda m: '(detected at line %d)' % place.file_line(int(m.group(1))),
                    error.msg)
                error.lineno = place.file_line(error.lineno)
                error.end_lineno = place.file_line(error.end_lineno)
                raise
            _remap(tree, place)
            code = compile(tree, place.filename, 'exec')
        else:
            # The quotes make another statement of it than a plain exec: it runs as written.
            _remap(outer, place)
            code = compile(outer, place.filename, 'exec')
        code = code.replace(co_name=place.name())
    except (SyntaxError, ValueError, OverflowError) as error:
        # The hint only where a quote made the statement another than exec('<segment>'): a
        # quote written as \' inside the literal is no fault of the segment.
        _report_syntax_error(error, place, isinstance(error, SyntaxError) and not plain, write)
        return False

    try:
        exec(code, namespace)
    except SystemExit:
        raise
    except BaseException as error:
        import traceback
        # The report starts at the segment's own frame, not at this function's.
        tb = error.__traceback__.tb_next if error.__traceback__ else None
        write(''.join(traceback.format_exception(type(error), error, tb)))
        return False
    return True
