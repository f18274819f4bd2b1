#pragma once
// Error kinds of the core. The Python binding maps each to the matching Python exception.
#include <cerrno>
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

// A file that cannot be used as asked: missing, not a regular file, unreadable, or larger than
// its limit (maps to OSError with the error number and the file name). what() reads as Python
// shows such an OSError: "[Errno 27] Script file larger than 64 MiB: 'big.txt'".
struct FileError : std::runtime_error {
    FileError(int number, const std::string& why, const std::string& file)
        : std::runtime_error((number ? "[Errno " + std::to_string(number) + "] " : std::string()) + why + ": '" +
                             file + "'"),
          errnum(number),
          reason(why),
          path(file) {}
    // The file holds more than its limit allows.
    bool overLimit() const { return errnum == EFBIG; }

    int errnum;          // errno, or 0 when no error number fits (a FIFO, a device)
    std::string reason;  // "No such file or directory", "Not a regular file (a FIFO)", ...
    std::string path;
};

// Text that is not valid UTF-8 (maps to UnicodeDecodeError-like ValueError).
struct DecodeError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

inline constexpr const char* kExceedsLength = "Value exceeds length of this bit field.";

}  // namespace valdane
