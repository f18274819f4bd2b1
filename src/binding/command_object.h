#pragma once
// The command object of a program that embeds Python (the console, valdane-run): the program
// makes it in C++ and owns it, hands it to its windows and status displays as it is, and has the
// binding wrap it for Python as `it`.
#include <pybind11/pybind11.h>

#include <memory>

#include "commands/command_context.h"

namespace valdane::binding {

// A new, unconnected command object, made as `valdane.ITLA()` makes one: what its commands print
// goes to Python's sys.stdout, an upgrade's progress to sys.stderr when that is a terminal.
std::shared_ptr<CommandContext> newCommandContext();

// The Python command object (a `valdane.ITLA`) over `link`. Needs the GIL.
pybind11::object wrapCommandObject(std::shared_ptr<CommandContext> link);

}  // namespace valdane::binding
