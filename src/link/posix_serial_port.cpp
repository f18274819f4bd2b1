// SerialPort on POSIX termios: raw 8N1 without flow control, a non-blocking descriptor and poll()
// for every wait, so that a read costs at most its time-out and nothing spins.
//
// Every wait is a poll() with its own time-out, and every read() is on the non-blocking descriptor:
// the line settings (VMIN, VTIME, canonical mode) belong to the device and any other process that
// opens it may change them, so no wait here may depend on them. A read that times out puts the
// port's own settings back when someone changed them (canonical mode holds every reply back until
// a line end that frames never carry), so that one lost exchange is all such a change costs.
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
#include <iterator>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "base/errors.h"
#include "base/wait_cancel.h"
#include "link/network/network_address.h"
#include "link/network/network_ports.h"
#include "link/serial_port.h"

namespace valdane {

namespace {

using Clock = std::chrono::steady_clock;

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

// The devices that ports of this process hold open, each as the device it is (a character
// device's number, else its file), so that another name for the same device is found too.
struct DeviceKey {
    dev_t dev;
    ino_t ino;
    bool operator==(const DeviceKey&) const = default;
};

DeviceKey keyOf(const struct stat& info) {
    if (S_ISCHR(info.st_mode)) return DeviceKey{info.st_rdev, 0};
    return DeviceKey{info.st_dev, info.st_ino};
}

struct OpenDevices {
    std::mutex mutex;
    std::vector<DeviceKey> keys;  // one entry per open port
};
OpenDevices& openDevices() {
    static auto* devices = new OpenDevices();  // never destroyed: ports may still close at exit
    return *devices;
}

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
        struct stat info {};
        if (::fstat(fd_, &info) == 0) {
            key_ = keyOf(info);
            OpenDevices& open = openDevices();
            std::lock_guard guard(open.mutex);
            open.keys.push_back(*key_);
        }
    }

    ~PosixSerialPort() override { close(); }

    PosixSerialPort(const PosixSerialPort&) = delete;
    PosixSerialPort& operator=(const PosixSerialPort&) = delete;

    std::size_t write(std::string_view bytes) override {
        requireOpen();
        const auto stall_limit = writeStallLimit(baud_);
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
            waitForRoom(done, bytes.size(), stall_limit);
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
        for (;;) {
            // Wait first, then read: poll() returns at once when bytes are queued, and a read of an
            // empty pseudo-terminal would make the kernel push its pending input synchronously,
            // which costs a context switch per exchange.
            const short revents = waitFor(POLLIN, millisecondsUntil(deadline));
            if ((revents & POLLIN) && takeQueued(out, max_bytes, revents)) return out;
            if (Clock::now() >= deadline) {
                restoreLineSettings();
                return out;
            }
        }
    }

    Bytes readSome(std::size_t max_bytes, std::chrono::milliseconds wait) override {
        requireOpen();
        Bytes out;
        if (max_bytes == 0) return out;
        const auto deadline = Clock::now() + std::max(wait, std::chrono::milliseconds(0));
        for (;;) {
            const short revents = waitFor(POLLIN, millisecondsUntil(deadline));
            if (revents & POLLIN) {
                takeQueued(out, max_bytes, revents);
                if (!out.empty()) return out;
            }
            if (Clock::now() >= deadline) {
                restoreLineSettings();
                return out;
            }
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
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        if (key_) {
            OpenDevices& open = openDevices();
            std::lock_guard guard(open.mutex);
            if (const auto it = std::find(open.keys.begin(), open.keys.end(), *key_); it != open.keys.end())
                open.keys.erase(it);
            key_.reset();
        }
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
        // Only poll() waits; read() on the non-blocking descriptor never does, whatever these say.
        tio.c_cc[VMIN] = 0;
        tio.c_cc[VTIME] = 0;
        if (::cfsetispeed(&tio, speed) < 0 || ::cfsetospeed(&tio, speed) < 0 ||
            ::tcsetattr(fd_, TCSANOW, &tio) < 0) {
            const int err = errno;
            throw SerialError("Serial device " + device_ + ": cannot set " + std::to_string(baud_) +
                              " baud 8N1 (" + systemReason(err) + "). Try another rate or device.");
        }
        // What the device took (a driver may leave out what it cannot do): the settings to compare with.
        if (::tcgetattr(fd_, &tio) == 0) settings_ = tio;
        // Bytes left over from an earlier user of the line are not replies to anything we send.
        ::tcflush(fd_, TCIFLUSH);
    }

    // A read timed out: when another process changed the line settings (stty icanon, say), puts
    // ours back. Costs one tcgetattr() when nothing changed; a failure leaves the line as it is.
    // The bytes that canonical mode held back become readable, and the next exchange drops them
    // as stale.
    void restoreLineSettings() noexcept {
        if (!settings_) return;
        termios now{};
        if (::tcgetattr(fd_, &now) != 0) return;
        const termios& own = *settings_;
        const bool same = now.c_iflag == own.c_iflag && now.c_oflag == own.c_oflag && now.c_cflag == own.c_cflag &&
                          now.c_lflag == own.c_lflag && std::equal(std::begin(own.c_cc), std::end(own.c_cc), now.c_cc) &&
                          ::cfgetispeed(&now) == ::cfgetispeed(&own) && ::cfgetospeed(&now) == ::cfgetospeed(&own);
        if (!same) ::tcsetattr(fd_, TCSANOW, &own);
    }

    static int millisecondsUntil(Clock::time_point deadline) {
        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero()) return 0;
        // Round up so that the last wait does not become a string of zero-length polls.
        return static_cast<int>(std::min<long long>(std::chrono::ceil<std::chrono::milliseconds>(left).count(), 1 << 30));
    }

    // Reads what is queued (poll() said readable) into `out`, up to `max_bytes` in all. True when
    // `out` is full. Readable together with a hang-up and nothing queued: the line is gone.
    bool takeQueued(Bytes& out, std::size_t max_bytes, short revents) {
        char buffer[256];
        while (out.size() < max_bytes) {
            const std::size_t want = std::min(sizeof buffer, max_bytes - out.size());
            const ssize_t n = ::read(fd_, buffer, want);
            if (n > 0) {
                out.append(buffer, static_cast<std::size_t>(n));
                // A short read took all that was queued: asking again would only say so.
                if (static_cast<std::size_t>(n) < want) break;
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n == 0 || errno == EAGAIN || errno == EWOULDBLOCK) break;
            if (errno == EIO) fail("the device hung up or was removed", errno);
            fail("reading failed", errno);
        }
        if (out.size() >= max_bytes) return true;
        checkRevents(static_cast<short>(revents & ~POLLIN));
        return false;
    }

    // The output queue is full: waits until the device takes bytes again. Bytes leaving the
    // driver's queue count as progress too (a slow line drains a full queue for seconds before it
    // has room again); only when nothing moves for the stall limit does the write give up.
    void waitForRoom(std::size_t done, std::size_t total, std::chrono::milliseconds stall_limit) {
        std::optional<int> queued = outputQueued();
        auto deadline = Clock::now() + stall_limit;
        for (;;) {
            if (waitFor(POLLOUT, millisecondsUntil(deadline)) & POLLOUT) return;
            if (Clock::now() < deadline) continue;  // interrupted by a signal
            const std::optional<int> now = outputQueued();
            if (!now || !queued || *now >= *queued) writeStalled(done, total, stall_limit);
            queued = now;
            deadline = Clock::now() + stall_limit;
        }
    }

    // Bytes in the driver's output queue (TIOCOUTQ); nothing when the driver does not say.
    std::optional<int> outputQueued() const {
        int count = 0;
        if (::ioctl(fd_, TIOCOUTQ, &count) < 0) return std::nullopt;
        return count;
    }

    void requireOpen() const {
        if (fd_ < 0) throw SerialError("Serial device " + device_ + " is closed. Connect again first.");
    }

    // The device stopped taking data: drop what is still queued for it, so that the next frame is
    // not sent behind the rest of this write, and report how far the write got.
    [[noreturn]] void writeStalled(std::size_t done, std::size_t total, std::chrono::milliseconds limit) const {
        ::tcflush(fd_, TCOFLUSH);
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.1f", static_cast<double>(limit.count()) / 1000.0);
        throw SerialError("Serial device " + device_ + ": the device took no more data for " + seconds + " s; " +
                          std::to_string(done) + " of " + std::to_string(total) +
                          " bytes were sent and the rest was dropped. Check that the device is switched on and "
                          "reads its line; the port stays open.");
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
    int fd_ = -1;  // non-blocking: every read, write and poll()
    std::optional<termios> settings_;  // the line settings this port set up
    std::optional<DeviceKey> key_;     // listed among the open devices while open
};

}  // namespace

bool serialDeviceOpenHere(const std::string& device) {
    if (isNetworkPortName(device)) return networkPortOpenHere(device);
    struct stat info {};
    if (device.empty() || device.find('\0') != std::string::npos || ::stat(device.c_str(), &info) != 0) return false;
    const DeviceKey key = keyOf(info);
    OpenDevices& open = openDevices();
    std::lock_guard guard(open.mutex);
    return std::find(open.keys.begin(), open.keys.end(), key) != open.keys.end();
}

std::unique_ptr<SerialPort> openSerialPort(const std::string& device, unsigned baud,
                                           std::chrono::milliseconds read_timeout) {
    // A network name (socket://, rfc2217://) is a port on a terminal server; anything else a device path.
    if (isNetworkPortName(device)) return openNetworkPort(device, baud, read_timeout);
    return std::make_unique<PosixSerialPort>(device, baud, read_timeout);
}

std::chrono::milliseconds writeStallLimit(unsigned baud) {
    // One second, and the time of 16 characters at 8N1 on a slow line.
    const double char_seconds = 10.0 / static_cast<double>(baud == 0 ? 1 : baud);
    return std::chrono::milliseconds(1000 + static_cast<long long>(std::min(16.0 * char_seconds, 1e6) * 1000.0));
}

}  // namespace valdane
