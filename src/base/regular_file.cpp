#include "base/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include "base/errors.h"

namespace valdane {

namespace {

[[noreturn]] void failWith(int err, const std::string& path) {
    throw FileError(err, std::error_code(err, std::generic_category()).message(), path);
}

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

int createRegularFile(const std::string& path, bool overwrite, std::string_view note,
                      const std::string& exists_reason) {
    // Only a regular file is written: opening a FIFO without a reader would block for ever, and
    // writing to a device acts on it. The kind is looked at before the open, and again on what
    // was opened (non-blocking, so that a FIFO put in the file's place meanwhile cannot hold it).
    struct stat before {};
    if (::stat(path.c_str(), &before) == 0 && !S_ISREG(before.st_mode)) refuseNonRegularFile(before.st_mode, path, note);
    const int flags = O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (overwrite ? O_TRUNC : O_EXCL);
    int fd = -1;
    do fd = ::open(path.c_str(), flags, 0644);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int error = errno;
        if (error == EEXIST) throw FileError(error, exists_reason, path);
        if (error == ENXIO) refuseNonRegularFile(S_IFIFO, path, note);  // a FIFO without a reader
        failWith(error, path);
    }
    struct stat opened {};
    const bool known = ::fstat(fd, &opened) == 0;
    const int error = errno;
    if (!known || !S_ISREG(opened.st_mode)) {
        ::close(fd);
        if (!known) failWith(error, path);
        refuseNonRegularFile(opened.st_mode, path, note);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

void refuseNonRegularFile(unsigned mode, const std::string& path, std::string_view note) {
    if (S_ISDIR(mode)) failWith(EISDIR, path);
    const char* kind = S_ISFIFO(mode)  ? "a FIFO"
                       : S_ISCHR(mode) ? "a character device"
                       : S_ISBLK(mode) ? "a block device"
                       : S_ISSOCK(mode) ? "a socket"
                                        : "not a file of data";
    throw FileError(0, std::string("Not a regular file (") + kind + ")" + std::string(note), path);
}

std::string describeSize(std::size_t bytes) {
    char text[48];
    if (bytes >= kMiB && bytes % kMiB == 0) {
        std::snprintf(text, sizeof text, "%zu MiB", bytes / kMiB);
    } else if (bytes >= kMiB) {
        std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / static_cast<double>(kMiB));
    } else if (bytes >= 1024 && bytes % 1024 == 0) {
        std::snprintf(text, sizeof text, "%zu KiB", bytes / 1024);
    } else {
        std::snprintf(text, sizeof text, "%zu bytes", bytes);
    }
    return text;
}

std::string readRegularFile(const std::string& path, std::size_t limit, std::string_view what) {
    // A zero byte would end the name early and name another file.
    if (path.find('\0') != std::string::npos) throw FileError(EINVAL, "File name holds a zero byte", path);
    const auto tooLarge = [&] {
        throw FileError(EFBIG, std::string(what) + " larger than " + describeSize(limit), path);
    };

    // The kind is looked at before opening: a FIFO or a device is never opened.
    struct stat before {};
    if (::stat(path.c_str(), &before) != 0) failWith(errno, path);
    if (!S_ISREG(before.st_mode)) refuseNonRegularFile(before.st_mode, path);
    if (static_cast<unsigned long long>(before.st_size) > limit) tooLarge();

    // Non-blocking, so that a FIFO put in the file's place meanwhile cannot hold the open.
    int fd;
    do fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) failWith(errno, path);
    const Descriptor file(fd);
    struct stat opened {};
    if (::fstat(fd, &opened) != 0) failWith(errno, path);
    if (!S_ISREG(opened.st_mode)) refuseNonRegularFile(opened.st_mode, path);

    // The size that stat gives is only a hint: files under /proc say 0, and a file can grow.
    std::string bytes;
    bytes.reserve(std::min<std::size_t>(static_cast<std::size_t>(std::max<off_t>(opened.st_size, 0)), limit) + 1);
    char buffer[65536];
    for (;;) {
        const std::size_t room = limit + 1 - bytes.size();  // one byte more tells that there is more
        const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, room));
        if (n < 0) {
            if (errno == EINTR) continue;
            failWith(errno, path);
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
        if (bytes.size() > limit) tooLarge();
    }
    return bytes;
}

}  // namespace valdane
