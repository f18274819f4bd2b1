#include "binding/module.h"

PYBIND11_MODULE(valdane, m) { valdane::python::defineModule(m); }
