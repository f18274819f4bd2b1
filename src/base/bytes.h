#pragma once
// Raw bytes as they go over a serial line or into a file: a string whose chars are 0..255 each.
#include <string>

namespace valdane {

using Bytes = std::string;

}  // namespace valdane
