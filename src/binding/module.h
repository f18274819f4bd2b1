#pragma once
// The binding between Python and the core: fills a module with the register model, the frames,
// the address constants and the command object class ITLA. The importable `valdane` extension
// and the console's embedded module are both built from it.
#include <pybind11/pybind11.h>

namespace valdane::binding {

void defineModule(pybind11::module_& m);

}  // namespace valdane::binding
