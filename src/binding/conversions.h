#pragma once
// Python objects <-> core values.
#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>
#include <vector>

#include "link/value.h"

namespace valdane::binding {

// Converts a Python argument; ints of any size are accepted (beyond 64 bits they saturate, which
// every range check then refuses with the width error), and so is every object with __index__
// (numpy integers). Any other object becomes an OtherValue carrying its truth value. Whatever
// Python code the conversion runs (__index__, __bool__, the UTF-8 encoding of a text) runs here, so
// its errors surface as themselves before a command sends anything.
Value toValue(pybind11::handle obj);
pybind11::object fromValue(const Value& value);
// Looks up the bound classes that fromValue builds most often, once per module initialisation
// (each interpreter that imports the module has its own).
void noteBoundTypes();
// A Python int (or an object with __index__) as an unsigned 64-bit number: negative ->
// ValueError, too large -> width error, anything else -> TypeError.
std::uint64_t toUnsigned(pybind11::handle obj);
// A Python int (or an object with __index__) as a Python int; anything else -> TypeError with the
// interpreter's own text.
pybind11::int_ toInt(pybind11::handle obj);
// A text as UTF-8; a text that cannot be encoded (a lone surrogate) raises the UnicodeEncodeError.
std::string utf8Text(pybind11::handle text);
// A name given as a text or as UTF-8 bytes; anything else is a TypeError naming what it is for.
std::string textOrUtf8Bytes(pybind11::handle obj, const char* what);
// The characters of a text, each as its code (a lone surrogate too, so that it is refused as any
// code that does not fit is, instead of failing to encode).
std::vector<std::uint32_t> characterCodes(pybind11::handle text);
// The type name Python's own messages use ("decimal.Decimal", "Fraction").
std::string typeName(pybind11::handle obj);

}  // namespace valdane::binding
