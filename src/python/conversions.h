#pragma once
// Python objects <-> core values.
#include <pybind11/pybind11.h>

#include "link/value.h"

namespace valdane::python {

// Converts a Python argument; ints of any size are accepted (beyond 64 bits they saturate, which
// every range check then refuses with the width error).
Value toValue(pybind11::handle obj);
pybind11::object fromValue(const Value& value);
// A Python int as an unsigned 64-bit number: negative -> ValueError, too large -> width error.
std::uint64_t toUnsigned(pybind11::handle obj);

}  // namespace valdane::python
