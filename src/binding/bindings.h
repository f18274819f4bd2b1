#pragma once
#include <pybind11/pybind11.h>

#include <memory>

namespace valdane {
class ITLA;
}

namespace valdane::python {

void bindErrors(pybind11::module_& m);
void bindRegisterModel(pybind11::module_& m);
void bindPackets(pybind11::module_& m);
void bindItla(pybind11::module_& m);

// The link behind a command object `it` (an ITLA instance); the GIL is held. A cast error when
// the object is not one.
std::shared_ptr<ITLA> commandLink(pybind11::handle commandObject);

}  // namespace valdane::python
