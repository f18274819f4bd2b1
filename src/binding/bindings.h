#pragma once
// The parts of the `valdane` extension module, each bound in a file of its own; module.cpp adds
// them in this order.
#include <pybind11/pybind11.h>

namespace valdane::binding {

void bindErrors(pybind11::module_& m);
void bindRegisterModel(pybind11::module_& m);
void bindPackets(pybind11::module_& m);
void bindItla(pybind11::module_& m);
void bindDiscovery(pybind11::module_& m);
void bindMonitor(pybind11::module_& m);
void bindRecording(pybind11::module_& m);

}  // namespace valdane::binding
