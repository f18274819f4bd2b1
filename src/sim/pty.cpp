/*
 * Opens a raw pseudo-terminal pair for the virtual module and reads back the rate the client set
 * on it. Rates map to termios speed constants through one table used both ways: an unlisted rate
 * is set as 9600 and is read back as 0. Each failing system call throws SerialError with the errno
 * text.
 */
#include "sim/pty.h"

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/errors.h"

namespace valdane::sim {

namespace {

struct RateSpeed {
    unsigned rate;
    speed_t speed;
};

constexpr RateSpeed kRates[] = {{1200, B1200},   {2400, B2400},   {4800, B4800},
                                {9600, B9600},   {19200, B19200}, {38400, B38400},
                                {57600, B57600}, {115200, B115200}, {230400, B230400}};

speed_t speedOf(unsigned rate) {
    for (const auto& r : kRates)
        if (r.rate == rate) return r.speed;
    return B9600;
}

[[noreturn]] void fail(const char* what) {
    // errno is taken before the message is built, so the string operations cannot change what is
    // reported.
    const int err = errno;
    throw SerialError(std::string("Virtual module: ") + what + " (" + std::strerror(err) + ").");
}

}  // namespace

Pty::Pty(unsigned initial_baud) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0) fail("cannot open a pseudo-terminal");
    try {
        if (::grantpt(master_) < 0 || ::unlockpt(master_) < 0) fail("cannot unlock the pseudo-terminal");
        char name[128];
        if (::ptsname_r(master_, name, sizeof name) != 0) fail("cannot name the pseudo-terminal");
        slave_path_ = name;
        slave_ = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (slave_ < 0) fail("cannot open the pseudo-terminal's device side");
        // Raw from the start: no echo of what the module writes, no line editing, no CR/LF mapping.
        termios tio{};
        if (::tcgetattr(slave_, &tio) < 0) fail("cannot read the line settings");
        ::cfmakeraw(&tio);
        // CLOCAL ignores the modem control lines and CREAD enables the receiver, so the line reads
        // without a carrier.
        tio.c_cflag |= CLOCAL | CREAD;
        ::cfsetispeed(&tio, speedOf(initial_baud));
        ::cfsetospeed(&tio, speedOf(initial_baud));
        if (::tcsetattr(slave_, TCSANOW, &tio) < 0) fail("cannot set the line settings");
        const int flags = ::fcntl(master_, F_GETFL);
        // With the master non-blocking, reads and writes on it return EAGAIN instead of waiting.
        if (flags < 0 || ::fcntl(master_, F_SETFL, flags | O_NONBLOCK) < 0) fail("cannot make the line non-blocking");
    } catch (...) {
        // A throwing constructor runs no destructor, so whatever was opened is closed here; slave_
        // is still -1 when opening it failed.
        if (slave_ >= 0) ::close(slave_);
        ::close(master_);
        throw;
    }
}

Pty::~Pty() {
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
}

unsigned Pty::lineBaud() const {
    // On the master side the terminal settings are the slave's, i.e. whatever the client set.
    termios tio{};
    // 0 both when the settings cannot be read and when the speed is not in the table.
    if (::tcgetattr(master_, &tio) < 0) return 0;
    const speed_t speed = ::cfgetospeed(&tio);
    for (const auto& r : kRates)
        if (r.speed == speed) return r.rate;
    return 0;
}

}  // namespace valdane::sim
