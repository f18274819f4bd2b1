#pragma once
#include <string>
#include <string_view>

namespace valdane {

// Returns the bytes unchanged when they are valid UTF-8; otherwise throws DecodeError naming the
// first bad byte and its position.
std::string decodeUtf8(std::string_view bytes);

}  // namespace valdane
