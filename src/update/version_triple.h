#pragma once
// Program versions as three whole numbers (major, minor, patch), compared element by element.
#include <array>
#include <stdexcept>
#include <string>
#include <string_view>

namespace valdane::update {

using VersionTriple = std::array<long long, 3>;

struct VersionFormatError : std::invalid_argument {
    using std::invalid_argument::invalid_argument;
};

// "3.2.15" -> {3, 2, 15}. Each part is a decimal whole number, blanks around it allowed; throws
// VersionFormatError for anything else (two parts, four parts, a part that is not a number).
VersionTriple splitversion(std::string_view text);

// The list form: "[3, 2, 15]".
std::string formatTriple(const VersionTriple& version);

}  // namespace valdane::update
