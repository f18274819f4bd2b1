#pragma once
// The maker's version status page, read as bytes. Each value on it is framed by the character
// references &#8216; and &#8217; (typographic single quotes): "CURRENT_VERSION = &#8216;3.2.17&#8217;",
// then for each version, newest first, "CHANGES: &#8216;text&#8217;" and
// "PREVIOUS_VERSION = &#8216;3.2.16&#8217;".
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "update/version_triple.h"

namespace valdane::update {

// A page that lacks a marker or a character reference where one is expected, or whose value is
// not valid UTF-8.
struct StatusPageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct StatusPageReading {
    VersionTriple latest{};            // the current version that the page announces
    std::vector<std::string> changes;  // change texts of the versions newer than the installed one, newest first
};

// Reads the current version and, while the versions walked back through are newer than
// `installed`, their change texts. Throws StatusPageError or VersionFormatError.
StatusPageReading readStatusPage(std::string_view body, const VersionTriple& installed);

}  // namespace valdane::update
