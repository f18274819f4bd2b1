#pragma once
// The program's side of Python: the built-in module `valdane_program` (the console's streams
// and line reader, the program settings, the importer of the package valdane_shell) and the
// interpreter classes.
//
// Everything here needs the GIL unless said otherwise.
#include <pybind11/pybind11.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

namespace valdane {
class WaitCancel;
}

namespace valdane::interpreter {

// Reads one line typed at the console for input() and sys.stdin, without its line end; nothing
// when the read was interrupted (KeyboardInterrupt). Called without the GIL, on the thread that
// asked. Throws InputUnavailable when no line can be read there.
using LineReader = std::function<std::optional<std::string>()>;

struct InputUnavailable : std::runtime_error {
    InputUnavailable(const std::string& message, bool isClosed)
        : std::runtime_error(message), closed(isClosed) {}
    bool closed;  // EOFError (the console is gone) rather than RuntimeError
};

// The console window installs its line reader; without one, input() raises EOFError. Any thread.
void setLineReader(LineReader reader);

// Raises KeyboardInterrupt for an interrupt that a wait has taken, dropping one that the
// interrupt may also have posted to the thread's Python code.
[[noreturn]] void raiseKeyboardInterrupt();

// Before a wait on a thread whose waits watch `token` (with the GIL): an interrupt already
// raised in the thread's code, but not yet seen there, ends the wait before it starts
// (KeyboardInterrupt); one that the code has seen is forgotten.
void enterInterruptibleWait(WaitCancel& token);

// Replaces time.sleep with one that an interrupt of the console's interpreter thread ends at
// once (see WaitCancel); elsewhere it sleeps as before.
void installInterruptibleSleep();

// The interpreter class the widget uses when it is given none (valdane_shell.shell_interpreter).
pybind11::object shellInterpreterClass();
// The program's own interpreter class, OstraInterpreter (valdane_shell.ostra_interpreter).
pybind11::object ostraInterpreterClass();
// The interpreter class of valdane-run, which only runs script segments: ScriptInterpreter
// (valdane_shell.script_interpreter), without the interactive machinery that the console needs.
pybind11::object scriptInterpreterClass();

// New stream objects for sys.stdout, sys.stderr and sys.stdin that write to / read from the
// console widget, and the line-reading function installed as the built-in input().
pybind11::object makeOutputStream(bool errorStream);
pybind11::object makeInputStream();
pybind11::object lineReader();

}  // namespace valdane::interpreter
