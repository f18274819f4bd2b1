/*
 * Fills the given pybind11 module by calling each bind function in turn, and calls noteBoundTypes
 * only after all of them have registered their types and functions.
 */
#include "binding/module.h"

#include "binding/bindings.h"
#include "binding/conversions.h"

namespace valdane::binding {

void defineModule(pybind11::module_& m) {
    m.doc() = "Register model, frames and the command object of the laser module console.";
    bindErrors(m);
    bindRegisterModel(m);
    bindPackets(m);
    bindItla(m);
    bindDiscovery(m);
    bindMonitor(m);
    bindRecording(m);
    noteBoundTypes();
}

}  // namespace valdane::binding
