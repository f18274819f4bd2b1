#include "interpreter/console_namespace.h"

#include <pybind11/embed.h>

#include "base/program_info.h"
#include "binding/module.h"

// The same binding that builds the importable `valdane` module, built into the program.
PYBIND11_EMBEDDED_MODULE(valdane, m) { valdane::binding::defineModule(m); }

namespace py = pybind11;

namespace valdane::interpreter {

namespace {

py::object valdaneAttribute(const char* name) {
    py::module_ valdane = py::module_::import("valdane");
    if (!py::hasattr(valdane, name)) {
        throw std::runtime_error(std::string("the valdane module has no '") + name + "'");
    }
    return valdane.attr(name);
}

}  // namespace

py::dict buildConsoleNamespace(const py::object& commandObject) {
    py::dict ns;
    ns["it"] = commandObject;
    ns["Register"] = valdaneAttribute("Register");
    ns["ModuleBoundPacket"] = valdaneAttribute("ModuleBoundPacket");
    ns["HostBoundPacket"] = valdaneAttribute("HostBoundPacket");
    // The tools beside `it` (Monitor, sweep, the scans), as the README shows them, without an import.
    ns["valdane"] = py::module_::import("valdane");
    ns["__name__"] = "OstraShell";
    ns["__version__"] = config::VERSION;
    ns["__doc__"] = "OstraShell interactive";
    return ns;
}

}  // namespace valdane::interpreter
