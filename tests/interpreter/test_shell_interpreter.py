"""The console's interpreter classes (valdane_shell.shell_interpreter, .ostra_interpreter) and
valdane-run's (.script_interpreter) without the program: lines pushed one at a time, the reports
of failures, programs, script segments and the start-up script, completion lists, call tips, and
what OstraInterpreter sets up."""
import builtins
import sys

import pytest

ZERO_DIVISION = ("Traceback (most recent call last):\n"
                 '  File "<console>", line 1, in <module>\n'
                 "ZeroDivisionError: division by zero\n")

# The lines pushed one after the other, what push() returns after each, what the statement
# printed on sys.stdout and what it reported (the parts that the report holds; None: nothing).
PUSH_CASES = {
    "expression": (["6 * 7"], [False], "42\n", None),
    "open bracket": (["(1 +", "2)"], [True, False], "3\n", None),
    "block ended by an empty line": (["for k in range(2):", "    print(k)", ""], [True, True, False],
                                     "0\n1\n", None),
    # A line of blanks is an empty line, as in the language's own interactive mode: it ends the
    # block (the console indents a continuation line by itself, so the user's empty line comes
    # with the indentation).
    "block ended by a line of blanks": (["for k in range(2):", "    print(k)", "    "],
                                        [True, True, False], "0\n1\n", None),
    "block ended by blanks and a tab": (["if True:", "    print('in')", " \t "], [True, True, False],
                                        "in\n", None),
    "function, then its call": (["def f():", "    return 5", "    ", "f()"],
                                [True, True, False, False], "5\n", None),
    "line of blanks alone": (["   "], [False], "", None),
    "statement value None": (["None"], [False], "", None),
    "failure": (["1/0"], [False], "", [ZERO_DIVISION]),
    "failure inside a block": (["for k in range(2):", "    print(1 / k)", "  "], [True, True, False],
                               "", ["ZeroDivisionError: division by zero\n"]),
    "syntax error": (["1 +* 2"], [False], "", ['  File "<console>", line 1\n', "SyntaxError: invalid syntax\n"]),
    "printed, then failed": (["print('before'); 1/0"], [False], "before\n", [ZERO_DIVISION]),
}


@pytest.mark.parametrize("lines, mores, printed, reported", PUSH_CASES.values(), ids=PUSH_CASES.keys())
def test_push_runs_a_statement_once_it_is_complete(interp, capsys, lines, mores, printed, reported):
    assert [interp.push(line) for line in lines] == mores
    assert capsys.readouterr().out == printed
    report = interp.report()
    if reported is None:
        assert report == ""
    else:
        for part in reported:
            assert part in report, report
    # The statement is over: the next line starts a new one.
    assert interp.commandBuffer == [] and interp.more == 0
    assert interp.push("'next'") is False
    assert capsys.readouterr().out == "'next'\n"


def test_lines_of_a_statement_gather_until_it_runs_and_reset_drops_them(interp, capsys):
    interp.push("if True:")
    interp.push("    x = 1")
    assert interp.commandBuffer == ["if True:", "    x = 1"] and interp.more
    assert "x" not in interp.locals
    interp.resetBuffer()
    assert interp.commandBuffer == [] and not interp.more
    assert interp.push("y = 2") is False
    assert interp.locals["y"] == 2 and "x" not in interp.locals
    assert capsys.readouterr() == ("", "")


def test_exit_goes_to_the_caller_and_leaves_no_statement_behind(interp):
    assert interp.push("if True:") is True
    assert interp.push("    raise SystemExit(3)") is True
    with pytest.raises(SystemExit) as stopped:
        interp.push("")
    assert stopped.value.code == 3
    assert interp.commandBuffer == [] and interp.more == 0
    assert interp.report() == ""


INTERRUPTS = {
    # An interrupt that says what it ended is that one line.
    "with its text": ("KeyboardInterrupt('upgrade stopped at block 40 of 120')",
                      "KeyboardInterrupt: upgrade stopped at block 40 of 120\n"),
    "plain": ("KeyboardInterrupt", 'Traceback (most recent call last):\n  File "<console>", line 1, '
                                   "in <module>\nKeyboardInterrupt\n"),
    "with a number": ("KeyboardInterrupt(5)", 'Traceback (most recent call last):\n  File "<console>", '
                                              "line 1, in <module>\nKeyboardInterrupt: 5\n"),
}


@pytest.mark.parametrize("raised, report", INTERRUPTS.values(), ids=INTERRUPTS.keys())
def test_an_interrupt_is_reported_and_kept_as_the_last_exception(interp, raised, report):
    assert interp.push("raise " + raised) is False
    assert interp.report() == report
    assert isinstance(sys.last_value, KeyboardInterrupt) and sys.last_type is KeyboardInterrupt


def test_reports_are_written_to_stderr_unless_a_subclass_takes_them(shell, globals_kept, capsys):
    interp = shell.Interpreter({})
    interp.push("1/0")
    assert capsys.readouterr() == ("", ZERO_DIVISION)


PROGRAMS = {
    "runs": ("x = 6 * 7\n", True, None),
    "fails": ("x = 1\n1/0\n", False, ['  File "prog.py", line 2, in <module>\n',
                                      "ZeroDivisionError: division by zero\n"]),
    "syntax error": ("x = (\n", False, ['  File "prog.py", line 1\n', "SyntaxError: "]),
    "null byte": ("x = 1\0\n", False, ["null bytes"]),
}


@pytest.mark.parametrize("source, ran, reported", PROGRAMS.values(), ids=PROGRAMS.keys())
def test_run_program_reports_its_failure_and_says_whether_it_ran(interp, capsys, source, ran, reported):
    assert interp.runProgram(source, "prog.py") is ran
    report = interp.report()
    if reported is None:
        assert report == "" and interp.locals["x"] == 42
    else:
        assert all(part in report for part in reported), report
    assert capsys.readouterr().out == ""


def test_run_program_lets_exit_through(interp):
    with pytest.raises(SystemExit):
        interp.runProgram("raise SystemExit(0)", "prog.py")


def segment_of(lines):
    """A script segment as the script runner hands it over: the file's lines joined by a
    backslash and n, with where each line starts in it."""
    starts, at = [], 0
    for line in lines:
        starts.append(at)
        at += len(line.encode()) + 2
    return "\\n".join(lines), starts


SEGMENTS = {
    "runs": (["x = 2", "print(x * 3)"], True, "6\n", []),
    "fails": (["x = 2", "y = x / 0"], False, "",
              ['  File "{file}", line 8, in <segment 3>\n', "ZeroDivisionError: division by zero\n"]),
    # The single quotes end the literal of exec('...') early.
    "single quotes": (["print('text')"], False, "", ['  File "{file}", line 7, in <segment 3>\n',
                                                   "SyntaxError: ", "write strings in double quotes"]),
}


@pytest.mark.parametrize("lines, ran, printed, reported", SEGMENTS.values(), ids=SEGMENTS.keys())
@pytest.mark.parametrize("kind", ["Interpreter", "ScriptInterpreter"])
def test_a_script_segment_reports_its_failure_through_write(shell, globals_kept, capsys, tmp_path, kind, lines,
                                                            ran, printed, reported):
    """The console's interpreter and valdane-run's, which has none of the interactive machinery,
    run and report a segment alike."""
    interp = shell.recording(getattr(shell, kind))({})
    file = str(tmp_path / "demo.txt")  # not there: the report shows no line of it
    segment, starts = segment_of(lines)
    numbers = list(range(7, 7 + len(lines)))
    assert interp.runSegment(segment, file, 3, 5, numbers, starts) is ran
    report = interp.report()
    assert (report == "") if ran else all(part.format(file=file) in report for part in reported), report
    assert capsys.readouterr() == (printed, "")


@pytest.mark.parametrize("text, ran, reported", [
    (None, True, ""),                                  # no start-up script
    ("x = 'started'\n", True, ""),
    ("x = 'started'\nundefined_name\n", False, "NameError"),
])
def test_the_start_up_script_runs_in_the_namespace(interp, tmp_path, text, ran, reported):
    interp.startupScript = str(tmp_path / "startup.py")
    if text is not None:
        (tmp_path / "startup.py").write_text(text)
    assert interp.runStartupScript() is ran
    assert reported in interp.report()
    assert interp.locals.get("x") == (None if text is None else "started")


class Thing:
    value = 1
    Zeta = 2
    alpha = 3
    _private = 4

    def method(self, count, label="x"):
        """Counts.

        Counts the things that are there,
        one after the other,
        and then once more.
        """


NAMESPACE = {"alpha": 1, "alphabet": 2, "_hidden": 3, "__double": 4, "thing": Thing()}
ALL = (True, True, True)
PLAIN = (False, False, False)

COMPLETIONS = {
    "names of the namespace": ("alp", ALL, ("alp", ["alpha", "alphabet"])),
    "and built-ins": ("x = al", ALL, ("al", ["all", "alpha", "alphabet"])),
    "and keywords": ("whi", ALL, ("whi", ["while"])),
    "single underscore off": ("_h", PLAIN, ("_h", [])),
    "single underscore on": ("_h", (False, True, False), ("_h", ["_hidden"])),
    "double underscore off": ("__do", (False, True, False), ("__do", [])),
    "double underscore on": ("__do", (False, False, True), ("__do", ["__double"])),
    "attributes, sorted without case": ("thing.", PLAIN, ("", ["alpha", "method", "value", "Zeta"])),
    "attributes with blanks around the dot": ("print(thing . va", PLAIN, ("va", ["value"])),
    "magic attributes on": ("thing.__cl", ALL, ("__cl", ["__class__"])),
    "magic attributes off": ("thing.__cl", (False, True, True), ("__cl", [])),
    "unknown object": ("missing.x", ALL, ("x", [])),
    "nothing typed": ("", ALL, ("", [])),
    "after an operator": ("1 + ", ALL, ("", [])),
}


@pytest.mark.parametrize("command, switches, expected", COMPLETIONS.values(), ids=COMPLETIONS.keys())
def test_completion_lists(shell, globals_kept, command, switches, expected):
    interp = shell.Interpreter(dict(NAMESPACE))
    assert interp.getAutoCompleteList(command, *switches) == expected


def power(dbm=None):
    """power(self: valdane.ITLA, dbm: float = None) -> tuple

    Sets the optical power."""


def state():
    """state(self: valdane.ITLA) -> tuple"""


def opaque():
    """Does something."""


# Compiled functions have no signature that inspect can read; their first help line is it.
for _function in (power, state, opaque):
    _function.__signature__ = "unreadable"

CALL_TIPS = {
    "function": ("print(thing.method", "method(count, label='x')\nCounts.\nCounts the things that are there,\n"
                                        "one after the other,"),
    "signature from the help text, without self": ("power", "power(dbm: float = None) -> tuple\n"
                                                            "Sets the optical power."),
    "only self": ("state", "state() -> tuple"),
    "no signature at all": ("x = opaque", "opaque(...)\nDoes something."),
    "not callable": ("alpha", ""),
    "unknown": ("missing.call", ""),
    "nothing named": ("1 + ", ""),
}


@pytest.mark.parametrize("command, tip", CALL_TIPS.values(), ids=CALL_TIPS.keys())
def test_call_tips(shell, globals_kept, command, tip):
    interp = shell.Interpreter(dict(NAMESPACE, power=power, state=state, opaque=opaque))
    assert interp.getCallTip(command) == tip


def test_the_interpreter_keeps_the_prompts_a_program_set(shell, globals_kept):
    sys.ps1, sys.ps2 = "in> ", "..> "
    shell.Interpreter({})
    assert (sys.ps1, sys.ps2) == ("in> ", "..> ")
    del sys.ps1, sys.ps2
    shell.Interpreter({})
    assert (sys.ps1, sys.ps2) == (">>> ", "... ")


@pytest.mark.parametrize("startup", [None, "/some/startup.py"])
def test_ostra_interpreter_sets_up_the_console(shell, globals_kept, monkeypatch, capsys, startup):
    if startup is None:
        monkeypatch.delenv("PYTHONSTARTUP", raising=False)
    else:
        monkeypatch.setenv("PYTHONSTARTUP", startup)

    def read_line(prompt=""):
        return "typed"

    streams = (object(), object(), object())
    namespace = {"it": "the command object"}
    interp = shell.recording(shell.OstraInterpreter)(namespace, read_line, *streams)
    assert interp.introText == (
        "Valdane Command Line Interface %s %s\n" % (shell.VERSION, shell.COPYRIGHT)
        + "Provides convenient control of all product features through computer RS-232 interface.\n"
        + 'Use "it.connect(port,baudrate)" to establish a connection with Vexaxxx products.\n'
        + 'Use "it.connectCalvix(port)" or "it.connectOrlo(port,chassis,slot, device)" to establish\n'
        + "a connection with Calvix products.\n")
    assert interp.locals is namespace
    assert (interp.stdin, interp.stdout, interp.stderr) == streams
    assert builtins.input is read_line
    assert interp.more == 0 and interp.commandBuffer == []
    assert interp.startupScript == startup
    assert (sys.ps1, sys.ps2) == (">>> ", "... ")
    # The console's own interpreter runs statements as the widget's does.
    assert [interp.push(line) for line in ("for k in range(2):", "    print(k)", "  ")] == [True, True, False]
    assert capsys.readouterr().out == "0\n1\n"


def test_without_a_line_reader_input_stays_the_language_s_own(shell, globals_kept):
    own = builtins.input
    interp = shell.OstraInterpreter({})
    assert builtins.input is own
    assert interp.introText.startswith("Valdane Command Line Interface")
