// SerialPort on POSIX termios: raw 8N1 without flow control, a non-blocking descriptor and poll()
// for every wait, so that a read costs at most its time-out and nothing spins. A second, blocking
// descriptor lets the usual read (a reply that comes within the time-out) sleep in read() itself.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <optional>
#include <utility>

#include "base/errors.h"
#include "base/wait_cancel.h"
#include "link/serial_port.h"

namespace valdane {

namespace {

using Clock = std::chrono::steady_clock;

// The longest a read() on the blocking descriptor sleeps without input: the termios read timer
// (VTIME, in tenths of a second) that the port sets.
constexpr cc_t kReadSliceTenths = 1;
constexpr std::chrono::milliseconds kReadSlice{100 * kReadSliceTenths};

std::optional<speed_t> termiosSpeed(unsigned baud) {
    switch (baud) {
        case 50: return B50;
        case 75: return B75;
        case 110: return B110;
        case 134: return B134;
        case 150: return B150;
        case 200: return B200;
        case 300: return B300;
        case 600: return B600;
        case 1200: return B1200;
        case 1800: return B1800;
        case 2400: return B2400;
        case 4800: return B4800;
        case 9600: return B9600;
        case 19200: return B19200;
        case 38400: return B38400;
        case 57600: return B57600;
        case 115200: return B115200;
        case 230400: return B230400;
#ifdef B460800
        case 460800: return B460800;
#endif
#ifdef B921600
        case 921600: return B921600;
#endif
        default: return std::nullopt;
    }
}

std::string systemReason(int err) { return std::strerror(err); }

class PosixSerialPort final : public SerialPort {
public:
    PosixSerialPort(std::string device, unsigned baud, std::chrono::milliseconds read_timeout)
        : device_(std::move(device)), baud_(baud), read_timeout_(read_timeout) {
        if (device_.empty())
            throw SerialError("No serial device given. There is no COM0 unless VALDANE_COM0 names a device; "
                              "use a port number from 1 up or set VALDANE_COM<n> to the device path.");
        const auto speed = termiosSpeed(baud_);
        if (!speed)
            throw SerialError("Serial device " + device_ + ": " + std::to_string(baud_) +
                              " baud is not a standard rate. Use 9600, 19200, 38400, 57600 or 115200.");
        if (read_timeout_.count() < 0)
            throw SerialError("Serial device " + device_ + ": the read time-out cannot be negative.");

        fd_ = ::open(device_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) {
            const int err = errno;
            throw SerialError("Serial device " + device_ + ": cannot open it (" + systemReason(err) +
                              "). Check that the module is connected, that the port name is right and that "
                              "you may use the device.");
        }
        try {
            configure(*speed);
        } catch (...) {
            ::close(fd_);
            fd_ = -1;
            throw;
        }
        sleeper_fd_ = openSleeper();
    }

    ~PosixSerialPort() override { close(); }

    PosixSerialPort(const PosixSerialPort&) = delete;
    PosixSerialPort& operator=(const PosixSerialPort&) = delete;

    std::size_t write(std::string_view bytes) override {
        requireOpen();
        const auto limit = writeTimeLimit(bytes.size(), baud_);
        const auto deadline = Clock::now() + limit;
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EIO) fail("the device hung up or was removed", errno);
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) fail("writing failed", errno);
            // The output queue is full: wait until the device takes bytes again, but not longer than
            // the bytes need on the line. A hung-up line makes the next write fail with EIO.
            const auto left = deadline - Clock::now();
            if (left <= Clock::duration::zero()) writeTimedOut(done, bytes.size(), limit);
            waitFor(POLLOUT, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count()));
        }
        return done;
    }

    Bytes takeWaiting(std::size_t max_bytes) override {
        requireOpen();
        Bytes out;
        // One poll() that does not wait: the usual answer is "nothing", and then nothing is read.
        pollfd p{fd_, POLLIN, 0};
        int r;
        do r = ::poll(&p, 1, 0);
        while (r < 0 && errno == EINTR);
        if (r <= 0 || !(p.revents & POLLIN)) return out;  // a failing line shows at the next write or read
        char buffer[256];
        while (out.size() < max_bytes) {
            const ssize_t n = ::read(fd_, buffer, std::min(sizeof buffer, max_bytes - out.size()));
            if (n > 0) {
                out.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            break;
        }
        return out;
    }

    Bytes read(std::size_t max_bytes) override {
        requireOpen();
        Bytes out;
        if (max_bytes == 0) return out;
        const auto deadline = Clock::now() + read_timeout_;
        char buffer[256];
        // The usual read, a reply that comes within the time-out, is a single read() that sleeps
        // until the first bytes arrive: one system call where poll() and read() would be two. A
        // thread with a cancel token waits in poll() alone, since only poll() watches the token.
        if (read_timeout_ >= kReadSlice && !WaitCancel::current() && readSleeping(out, max_bytes) &&
            out.size() >= max_bytes)
            return out;
        for (;;) {
            // Wait first, then read: poll() returns at once when bytes are queued, and a read of an
            // empty pseudo-terminal would make the kernel push its pending input synchronously,
            // which costs a context switch per exchange.
            const auto left = deadline - Clock::now();
            const auto ms = left <= Clock::duration::zero()
                                ? 0
                                // Round up so that the last wait does not become a string of zero-length polls.
                                : std::chrono::ceil<std::chrono::milliseconds>(left).count();
            const short revents = waitFor(POLLIN, static_cast<int>(std::min<long long>(ms, 1 << 30)));
            if (revents & POLLIN) {
                while (out.size() < max_bytes) {
                    const std::size_t want = std::min(sizeof buffer, max_bytes - out.size());
                    const ssize_t n = ::read(fd_, buffer, want);
                    if (n > 0) {
                        out.append(buffer, static_cast<std::size_t>(n));
                        continue;
                    }
                    if (n < 0 && errno == EINTR) continue;
                    if (n == 0 || errno == EAGAIN || errno == EWOULDBLOCK) break;
                    if (errno == EIO) fail("the device hung up or was removed", errno);
                    fail("reading failed", errno);
                }
                if (out.size() >= max_bytes) return out;
                // Readable together with a hang-up and the queue is empty: the line is gone.
                checkRevents(static_cast<short>(revents & ~POLLIN));
            }
            if (Clock::now() >= deadline) return out;
        }
    }

    std::size_t bytesWaiting() override {
        requireOpen();
        checkLine();
        int count = 0;
        if (::ioctl(fd_, FIONREAD, &count) < 0) fail("cannot count the waiting bytes", errno);
        return count > 0 ? static_cast<std::size_t>(count) : 0;
    }

    void close() noexcept override {
        // Nothing useful can be done about a failing close.
        if (sleeper_fd_ >= 0) ::close(sleeper_fd_);
        if (fd_ >= 0) ::close(fd_);
        sleeper_fd_ = fd_ = -1;
    }

    bool isOpen() const override { return fd_ >= 0; }
    unsigned baud() const override { return baud_; }
    const std::string& device() const override { return device_; }

private:
    void configure(speed_t speed) {
        termios tio{};
        if (::tcgetattr(fd_, &tio) < 0) {
            const int err = errno;
            throw SerialError("Serial device " + device_ + ": it is not a serial port (" + systemReason(err) +
                              "). Check the port name.");
        }
        ::cfmakeraw(&tio);
        tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
        tio.c_cflag |= CS8 | CLOCAL | CREAD;
        tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
        // A read on a blocking descriptor returns as soon as one byte is there, or after one read
        // slice without any; the non-blocking descriptor never waits in read().
        tio.c_cc[VMIN] = 0;
        tio.c_cc[VTIME] = kReadSliceTenths;
        if (::cfsetispeed(&tio, speed) < 0 || ::cfsetospeed(&tio, speed) < 0 ||
            ::tcsetattr(fd_, TCSANOW, &tio) < 0) {
            const int err = errno;
            throw SerialError("Serial device " + device_ + ": cannot set " + std::to_string(baud_) +
                              " baud 8N1 (" + systemReason(err) + "). Try another rate or device.");
        }
        // Bytes left over from an earlier user of the line are not replies to anything we send.
        ::tcflush(fd_, TCIFLUSH);
    }

    // A second open file description of the same device, without O_NONBLOCK, for readSleeping().
    // -1 when there is none (the device refuses a second open): every read then polls.
    int openSleeper() const {
        // Opened non-blocking as the first one was, so that the open never waits for a carrier.
        const int fd = ::open(device_.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return -1;
        struct stat mine {}, other {};
        const int flags = ::fcntl(fd, F_GETFL);
        if (::fstat(fd_, &mine) < 0 || ::fstat(fd, &other) < 0 || mine.st_rdev != other.st_rdev || flags < 0 ||
            ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

    // Sleeps in read() until input arrives, for at most one read slice, and appends what came (at
    // most `want` bytes). False when nothing came: the slice passed, a signal interrupted the
    // sleep, the line hung up (read() then returns 0 at once) or there is no blocking descriptor;
    // the caller's poll() loop then waits for the rest of the time-out and tells a hang-up apart.
    //
    // This wait cannot watch any other descriptor: a thread with a cancel token never calls it.
    bool readSleeping(Bytes& out, std::size_t want) {
        if (sleeper_fd_ < 0) return false;
        char buffer[256];
        const ssize_t n = ::read(sleeper_fd_, buffer, std::min(sizeof buffer, want));
        if (n > 0) {
            out.append(buffer, static_cast<std::size_t>(n));
            return true;
        }
        if (n < 0 && errno == EIO) fail("the device hung up or was removed", errno);
        return false;
    }

    void requireOpen() const {
        if (fd_ < 0) throw SerialError("Serial device " + device_ + " is closed. Connect again first.");
    }

    // The device stopped taking data: drop what is still queued for it, so that the next frame is
    // not sent behind the rest of this write, and report how far the write got.
    [[noreturn]] void writeTimedOut(std::size_t done, std::size_t total, std::chrono::milliseconds limit) const {
        ::tcflush(fd_, TCOFLUSH);
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.1f", static_cast<double>(limit.count()) / 1000.0);
        throw SerialError("Serial device " + device_ + ": the device took no more data for " + seconds + " s; " +
                          std::to_string(done) + " of " + std::to_string(total) +
                          " bytes were sent and the rest was dropped. The port stays open.");
    }

    [[noreturn]] void fail(const std::string& what, int err) const {
        std::string text = "Serial device " + device_ + ": " + what;
        if (err != 0) text += " (" + systemReason(err) + ")";
        throw SerialError(text + ". The device may have been unplugged; check it and connect again.");
    }

    // A hang-up or error on the line becomes a SerialError.
    void checkRevents(short revents) const {
        if (revents & POLLNVAL) fail("the device is no longer valid", 0);
        if (revents & POLLHUP) fail("the device hung up or was removed", 0);
        if (revents & POLLERR) fail("the device reported an error", 0);
    }

    void checkLine() const {
        pollfd p{fd_, 0, 0};
        int r;
        do r = ::poll(&p, 1, 0);
        while (r < 0 && errno == EINTR);
        if (r < 0) fail("cannot check the device", errno);
        if (r > 0) checkRevents(p.revents);
    }

    // Waits until `events` are ready or `timeout_ms` passed (-1: no limit). Returns the poll events,
    // 0 on time-out or interruption. A hang-up or error without the wanted event is a SerialError.
    // The calling thread's cancel token (if any) ends the wait with WaitCancelled; a reply that
    // comes after that is stale, and the transport discards it before the next request.
    short waitFor(short events, int timeout_ms) {
        WaitCancel* token = WaitCancel::current();
        pollfd p[2] = {{fd_, events, 0}, {token ? token->fd() : -1, POLLIN, 0}};
        const int r = ::poll(p, token ? 2 : 1, timeout_ms);
        if (r < 0) {
            if (errno == EINTR) return 0;  // the caller retries and recomputes its deadline
            fail("waiting for the device failed", errno);
        }
        if (r == 0) return 0;
        if (token && p[1].revents && token->takeWake()) {
            throw WaitCancelled{};
        }
        if (!p[0].revents) return 0;
        if (!(p[0].revents & events)) checkRevents(p[0].revents);
        return p[0].revents;
    }

    std::string device_;
    unsigned baud_;
    std::chrono::milliseconds read_timeout_;
    int fd_ = -1;          // non-blocking: writes, the bytes waiting, every poll()
    int sleeper_fd_ = -1;  // blocking, read only: readSleeping()
};

}  // namespace

std::unique_ptr<SerialPort> openSerialPort(const std::string& device, unsigned baud,
                                           std::chrono::milliseconds read_timeout) {
    return std::make_unique<PosixSerialPort>(device, baud, read_timeout);
}

std::chrono::milliseconds writeTimeLimit(std::size_t byte_count, unsigned baud) {
    const double line_seconds = static_cast<double>(byte_count) * 10.0 / static_cast<double>(baud == 0 ? 1 : baud);
    return std::chrono::milliseconds(500 + static_cast<long long>(std::min(line_seconds * 1.5, 1e9) * 1000.0));
}

// COM port n: VALDANE_COM<n> when set and not empty, else /dev/ttyS<n-1> (COM1 is /dev/ttyS0).
// There is no COM0 on the desktop system, so without VALDANE_COM0 port 0 maps to the empty path,
// which openSerialPort refuses with a message saying so (rather than aliasing COM1's device).
std::string comPortDevice(unsigned long n) {
    const std::string name = "VALDANE_COM" + std::to_string(n);
    if (const char* path = std::getenv(name.c_str()); path != nullptr && *path != '\0') return path;
    if (n == 0) return {};
    return "/dev/ttyS" + std::to_string(n - 1);
}

}  // namespace valdane
