/*
 * Sets the docstring of the module passed in and adds nothing else to it.
 */
#include "python/module.h"

namespace valdane::python {
void defineModule(pybind11::module_& m) { m.doc() = "Valdane CLI register model, frames and command object"; }
}  // namespace valdane::python
