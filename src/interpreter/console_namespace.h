#pragma once
// The console namespace: the one dictionary in which typed statements (and script segments) run.
#include <pybind11/pybind11.h>

namespace valdane::interpreter {

// The namespace with its entries: it, Register, ModuleBoundPacket, HostBoundPacket, valdane,
// __name__, __version__ and __doc__. Needs the GIL.
pybind11::dict buildConsoleNamespace(const pybind11::object& commandObject);

}  // namespace valdane::interpreter
