#pragma once
// Error kinds of the core. The Python binding maps each to the matching Python exception.
#include <stdexcept>
#include <string>

namespace valdane {

// A value that the target cannot hold (maps to ValueError).
struct ValueError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A name that is not there: a child field, a symbol for a value (maps to KeyError).
struct KeyError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A value of the wrong kind (maps to TypeError).
struct TypeError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// An operation used wrongly: no open port, a reply that cannot be parsed (maps to RuntimeError).
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The serial device failed: cannot be opened, vanished, I/O error (maps to OSError).
struct SerialError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Text that is not valid UTF-8 (maps to UnicodeDecodeError-like ValueError).
struct DecodeError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

inline constexpr const char* kExceedsLength = "Value exceeds length of this bit field.";

}  // namespace valdane
