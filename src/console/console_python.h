#pragma once
// The console's side of Python: the built-in module `valdane_console` (the console's streams
// and line reader, the program settings) and the interpreter classes.
//
// Everything here needs the GIL unless said otherwise.
#include <pybind11/pybind11.h>

namespace valdane::console {

// Compiles the interpreter classes into the modules valdane_console_shell (Interpreter, the
// console widget's interpreter) and valdane_console_ostra (OstraInterpreter). Idempotent.
void loadInterpreterModules();

// The interpreter class the widget uses when it is given none.
pybind11::object shellInterpreterClass();
// The program's own interpreter class, OstraInterpreter.
pybind11::object ostraInterpreterClass();

// New stream objects for sys.stdout, sys.stderr and sys.stdin that write to / read from the
// console widget, and the line-reading function installed as the built-in input().
pybind11::object makeOutputStream(bool errorStream);
pybind11::object makeInputStream();
pybind11::object lineReader();

}  // namespace valdane::console
