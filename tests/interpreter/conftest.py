"""The package valdane_shell imported straight from its source folder, without the program, a
display or a build: the C++ module it needs (valdane_program) is a small stand-in."""
import builtins
import os
import sys
import types

import pytest

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src", "interpreter", "python")
sys.path.insert(0, os.path.abspath(SOURCE))
# No __pycache__ in the source folder.
sys.dont_write_bytecode = True

VERSION = "9.8.7"
COPYRIGHT = "(c) Test Makers"


@pytest.fixture(scope="session")
def shell():
    """The package's interpreter modules, with valdane_program standing for the program's module
    (OstraInterpreter reads VERSION and COPYRIGHT from it)."""
    console = types.ModuleType("valdane_program")
    console.VERSION = VERSION
    console.COPYRIGHT = COPYRIGHT
    saved = sys.modules.get("valdane_program")
    sys.modules["valdane_program"] = console
    try:
        from valdane_shell import ostra_interpreter, script_interpreter, shell_interpreter
        assert os.path.samefile(os.path.dirname(shell_interpreter.__file__),
                                os.path.join(SOURCE, "valdane_shell")), shell_interpreter.__file__
        yield types.SimpleNamespace(Interpreter=shell_interpreter.Interpreter,
                                    ScriptInterpreter=script_interpreter.ScriptInterpreter,
                                    OstraInterpreter=ostra_interpreter.OstraInterpreter,
                                    recording=recording, VERSION=VERSION, COPYRIGHT=COPYRIGHT)
    finally:
        if saved is None:
            sys.modules.pop("valdane_program", None)
        else:
            sys.modules["valdane_program"] = saved


@pytest.fixture
def globals_kept(monkeypatch):
    """What an interpreter changes of the process (the built-in input, the prompts, the last
    exception) is put back after the test; sys.excepthook is Python's own, so that reports go
    through the interpreter's write()."""
    monkeypatch.setattr(builtins, "input", builtins.input)
    monkeypatch.setattr(sys, "excepthook", sys.__excepthook__)
    saved = {name: getattr(sys, name) for name in ("ps1", "ps2", "last_type", "last_value", "last_traceback")
             if hasattr(sys, name)}
    yield
    for name in ("ps1", "ps2", "last_type", "last_value", "last_traceback"):
        if name in saved:
            setattr(sys, name, saved[name])
        elif hasattr(sys, name):
            delattr(sys, name)


def recording(cls):
    """A subclass of the interpreter class whose reports (tracebacks, syntax errors, its own
    messages) are kept in .reports instead of written to sys.stderr: the seam that code.py gives
    its subclasses."""

    class Recording(cls):
        def __init__(self, *args, **kwargs):
            self.reports = []
            super().__init__(*args, **kwargs)

        def write(self, data):
            self.reports.append(data)

        def report(self):
            """What was written since the last call."""
            text = "".join(self.reports)
            self.reports = []
            return text

    return Recording


@pytest.fixture
def interp(shell, globals_kept):
    """A console interpreter over a fresh namespace, its reports recorded."""
    return recording(shell.Interpreter)({})
