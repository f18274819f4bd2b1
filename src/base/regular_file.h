#pragma once
// Reading a whole file that the user names (a script, a firmware image). Only a regular file is
// opened: a FIFO without a writer would block the open, a device such as /dev/zero never ends,
// and opening a device can act on it. At most a stated number of bytes is read, also from a file
// whose size says nothing (the files under /proc) or that grows while it is read.
#include <cstddef>
#include <string>
#include <string_view>

namespace valdane {

inline constexpr std::size_t kMiB = 1024 * 1024;

// The bytes of the regular file `path`, when it holds at most `limit` of them. Otherwise throws
// FileError: with the system's reason when the file cannot be found, opened or read; with "Is a
// directory" or "Not a regular file (a FIFO)" and the like, without opening it; and with EFBIG and
// "<what> larger than <limit>" when it holds more (`what` names the kind of file, "Script file").
// Waits for nothing but the file system.
std::string readRegularFile(const std::string& path, std::size_t limit, std::string_view what);

// Throws the FileError for a file of this kind (a st_mode that is no regular file): EISDIR for a
// folder, else "Not a regular file (a FIFO)" and the like, followed by `note` when one is given.
[[noreturn]] void refuseNonRegularFile(unsigned mode, const std::string& path, std::string_view note = {});

// Creates the regular file `path` for writing and returns its descriptor (blocking writes, closed
// on exec). An existing file is kept and FileError (EEXIST, `exists_reason`) raised unless
// `overwrite`, which empties it. A FIFO, a device, a folder is refused with FileError without
// waiting for anything ("Not a regular file (a FIFO)" followed by `note`), also one put in the
// file's place while it is opened; other failures raise FileError with the system's reason.
int createRegularFile(const std::string& path, bool overwrite, std::string_view note,
                      const std::string& exists_reason);

// "64 MiB", "1.5 MiB", "2 KiB", "100 bytes": a size for messages.
std::string describeSize(std::size_t bytes);

}  // namespace valdane
