/*
 * Parses version text "a.b.c" into three signed whole numbers and prints them back in list form.
 * `splitversion` finds the two dots and hands each part to `wholeNumber`. Each step throws
 * VersionFormatError with the whole text.
 */
#include "update/version_triple.h"

#include <charconv>

namespace valdane::update {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Trims blanks, then takes at most one sign. `from_chars` must use up the rest, so " -2 " gives
// -2. "+-2" fails because a digit must follow the sign, "1e3" fails because it is not fully used,
// and a value too large for long long fails with an error from `from_chars`.
long long wholeNumber(std::string_view part, std::string_view text) {
    while (!part.empty() && isBlank(part.front())) part.remove_prefix(1);
    while (!part.empty() && isBlank(part.back())) part.remove_suffix(1);
    const bool negative = !part.empty() && part.front() == '-';
    if (!part.empty() && (part.front() == '-' || part.front() == '+')) part.remove_prefix(1);
    long long value = 0;
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    // from_chars takes a "-" of its own; the sign has been read already.
    if (part.empty() || part.front() < '0' || part.front() > '9' || error != std::errc() ||
        end != part.data() + part.size()) {
        throw VersionFormatError("not a version of three whole numbers: '" + std::string(text) + "'");
    }
    return negative ? -value : value;
}

}  // namespace

VersionTriple splitversion(std::string_view text) {
    const std::size_t first = text.find('.');
    const std::size_t second = first == std::string_view::npos ? first : text.find('.', first + 1);
    if (second == std::string_view::npos) {
        throw VersionFormatError("not a version of three whole numbers: '" + std::string(text) + "'");
    }
    return {wholeNumber(text.substr(0, first), text), wholeNumber(text.substr(first + 1, second - first - 1), text),
            wholeNumber(text.substr(second + 1), text)};
}

std::string formatTriple(const VersionTriple& version) {
    return "[" + std::to_string(version[0]) + ", " + std::to_string(version[1]) + ", " + std::to_string(version[2]) +
           "]";
}

}  // namespace valdane::update
