"""Interpreter of the console widget.

Runs the lines typed at the console through the standard library's interactive machinery
(codeop decides whether a statement is complete, expression values go through
sys.displayhook, failures are reported as tracebacks), runs programs and script segments, and
answers the widget's questions for completion lists and call tips.

Everything the interpreter reports itself (tracebacks, syntax errors, its own messages) goes
through write(), as in the standard library's interactive interpreter: by default to sys.stderr,
and a subclass may take it elsewhere. The console reads the lines itself and hands each to
push(). What the user's code writes and reads goes through sys.stdout, sys.stderr, sys.stdin
and input(), which the console points at itself.
"""
import builtins
import code
import keyword
import os
import re
import sys

from .script_interpreter import ScriptInterpreter

_TRAILING_NAME = re.compile(r"((?:[A-Za-z_][A-Za-z0-9_]*\s*\.\s*)*)([A-Za-z_][A-Za-z0-9_]*)?$")
_TRAILING_CALLABLE = re.compile(r"((?:[A-Za-z_][A-Za-z0-9_]*\s*\.\s*)*[A-Za-z_][A-Za-z0-9_]*)\s*$")


class Interpreter(ScriptInterpreter, code.InteractiveInterpreter):
    """An interactive interpreter over one namespace."""

    def __init__(self, locals=None, rawin=None, stdin=sys.stdin, stdout=sys.stdout,
                 stderr=sys.stderr, showInterpIntro=True):
        ScriptInterpreter.__init__(self, locals, rawin, stdin, stdout, stderr, showInterpIntro)
        code.InteractiveInterpreter.__init__(self, locals=self.locals)

    # --- running ---------------------------------------------------------------------------

    def push(self, line):
        """Adds one line to the statement in progress and runs the statement once it is
        complete. Returns true while more lines are needed."""
        if not line.strip():
            # As in the language's own interactive mode, a line of blanks is an empty line:
            # it ends a block (the console indents continuation lines by itself).
            line = ''
        self.commandBuffer.append(line)
        source = '\n'.join(self.commandBuffer)
        try:
            self.more = self.runsource(source, '<console>')
        except BaseException:
            self.more = 0
            self.commandBuffer = []
            raise
        if not self.more:
            self.commandBuffer = []
        return bool(self.more)

    def showtraceback(self):
        """Reports the exception being handled. An interrupt that says what it ended (an
        upgrade stopped part-way says how far it got) is that one line, without a traceback."""
        error = sys.exc_info()[1]
        if isinstance(error, KeyboardInterrupt) and len(error.args) == 1 and isinstance(error.args[0], str):
            sys.last_type, sys.last_value, sys.last_traceback = type(error), error, error.__traceback__
            self.write('KeyboardInterrupt: %s\n' % error.args[0])
            return
        super().showtraceback()

    def resetBuffer(self):
        """Drops a statement in progress (the console's Ctrl+C)."""
        self.more = 0
        self.commandBuffer = []

    def runProgram(self, source, filename='<script>'):
        """Runs a piece of source as a program in the namespace. Errors are reported on the
        error stream in the usual form and do not reach the caller; SystemExit does. Returns
        true when the program ran without an error."""
        try:
            compiled = compile(source, filename, 'exec')
        except (OverflowError, SyntaxError, ValueError):
            self.showsyntaxerror(filename)
            return False
        try:
            exec(compiled, self.locals)
        except SystemExit:
            raise
        except BaseException:
            self.showtraceback()
            return False
        return True

    def runStartupScript(self):
        """Runs the file named by startupScript, as the language's own interactive mode does.
        Returns false when it could not be read or failed."""
        name = self.startupScript
        if not name or not os.path.isfile(name):
            return True
        try:
            with open(name, encoding='utf-8', errors='replace') as f:
                source = f.read()
        except OSError as error:
            self.write('Start-up script %s cannot be read: %s\n' % (name, error))
            return False
        return self.runProgram(source, name)

    # --- completion --------------------------------------------------------------------------

    def _resolve(self, dotted):
        """The object named by a dotted name, looked up without calling anything but
        attribute access. Raises LookupError/AttributeError when a part is missing."""
        parts = [p.strip() for p in dotted.split('.')]
        head = parts[0]
        if head in self.locals:
            obj = self.locals[head]
        elif hasattr(builtins, head):
            obj = getattr(builtins, head)
        else:
            raise LookupError(head)
        for part in parts[1:]:
            obj = getattr(obj, part)
        return obj

    @staticmethod
    def _keep(name, prefix, includeMagic, includeSingle, includeDouble):
        if not name.startswith(prefix):
            return False
        if name.startswith('__') and name.endswith('__') and len(name) > 4:
            return includeMagic
        if name.startswith('__'):
            return includeDouble
        if name.startswith('_'):
            return includeSingle
        return True

    def getAutoCompleteList(self, command='', includeMagic=True, includeSingle=True,
                            includeDouble=True):
        """Completions for the end of `command` (the input up to the caret): attribute names
        after a dotted name, otherwise names of the namespace, built-ins and keywords.
        Returns (prefix, sorted names); the prefix is the part already typed."""
        match = _TRAILING_NAME.search(command)
        if not match:
            return ('', [])
        root = match.group(1).rstrip().rstrip('.').strip()
        prefix = match.group(2) or ''
        if root:
            try:
                obj = self._resolve(root)
            except Exception:
                return (prefix, [])
            try:
                names = set(dir(obj))
            except Exception:
                return (prefix, [])
        else:
            if not prefix:
                return ('', [])
            names = set(self.locals) | set(dir(builtins)) | set(keyword.kwlist)
        chosen = [n for n in names
                  if self._keep(n, prefix, includeMagic, includeSingle, includeDouble)]
        chosen.sort(key=lambda n: (n.lower(), n))
        return (prefix, chosen)

    def getCallTip(self, command=''):
        """The call tip for the callable named at the end of `command` (the input before an
        opening parenthesis): its parameters and the first lines of its help text."""
        match = _TRAILING_CALLABLE.search(command)
        if not match:
            return ''
        dotted = re.sub(r'\s+', '', match.group(1))
        try:
            obj = self._resolve(dotted)
        except Exception:
            return ''
        if not callable(obj):
            return ''
        name = dotted.rsplit('.', 1)[-1]
        # Imported here: only call tips need it, and at start-up it costs a few milliseconds.
        import inspect
        doc = inspect.getdoc(obj) or ''
        lines = doc.splitlines()
        signature = None
        try:
            signature = name + str(inspect.signature(obj))
        except (TypeError, ValueError):
            pass
        if signature is None and lines and lines[0].lstrip().startswith(name + '('):
            # Compiled functions put their signature on the first help line.
            signature = _without_self(lines.pop(0).strip())
        if signature is None:
            signature = name + '(...)'
        help_lines = [l.rstrip() for l in lines if l.strip()][:3]
        return '\n'.join([signature] + help_lines)


def _without_self(signature):
    """'f(self: valdane.ITLA, port: int)' -> 'f(port: int)'."""
    return re.sub(r'\(self(?:\s*:\s*[^,)]*)?(?:,\s*|(?=\)))', '(', signature, count=1)
