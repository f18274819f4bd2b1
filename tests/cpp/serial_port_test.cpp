// The POSIX serial port against a bare pseudo-terminal whose master side the test plays.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "base/errors.h"
#include "base/wait_cancel.h"
#include "link/serial_port.h"

using namespace valdane;
using namespace std::chrono_literals;

namespace {

// The far end of a serial line: a pty master; the port under test opens the slave path.
class FarEnd {
public:
    FarEnd() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        EXPECT_GE(master_, 0);
        EXPECT_EQ(::grantpt(master_), 0);
        EXPECT_EQ(::unlockpt(master_), 0);
        char name[128];
        EXPECT_EQ(::ptsname_r(master_, name, sizeof name), 0);
        path_ = name;
    }
    ~FarEnd() { hangUp(); }

    const std::string& path() const { return path_; }
    int fd() const { return master_; }
    void send(const std::string& bytes) { ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
    // Blocks until n bytes have come from the port.
    std::string receive(std::size_t n) {
        std::string out;
        char buf[4096];
        while (out.size() < n) {
            const ssize_t got = ::read(master_, buf, std::min(sizeof buf, n - out.size()));
            if (got <= 0) break;
            out.append(buf, static_cast<std::size_t>(got));
        }
        return out;
    }
    void hangUp() {
        if (master_ >= 0) ::close(master_);
        master_ = -1;
    }

private:
    int master_ = -1;
    std::string path_;
};

std::string serialErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const SerialError& e) {
        return e.what();
    } catch (const std::exception& e) {
        return std::string("<other error> ") + e.what();
    }
    return "<no error>";
}

class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = ::getenv(name)) old_ = old;
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_) ::setenv(name_.c_str(), old_->c_str(), 1);
        else ::unsetenv(name_.c_str());
    }

private:
    std::string name_;
    std::optional<std::string> old_;
};

}  // namespace

TEST(SerialPort, OpenSetsRaw8N1WithoutFlowControlAtTheRate) {
    FarEnd line;
    auto port = openSerialPort(line.path(), 57600);
    EXPECT_TRUE(port->isOpen());
    EXPECT_EQ(port->baud(), 57600u);
    EXPECT_EQ(port->device(), line.path());

    termios tio{};
    ASSERT_EQ(::tcgetattr(line.fd(), &tio), 0);  // the master shows the settings the port made
    EXPECT_EQ(::cfgetospeed(&tio), B57600);
    EXPECT_EQ(tio.c_cflag & CSIZE, tcflag_t(CS8));
    EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(tio.c_cflag & (CLOCAL | CREAD), tcflag_t(CLOCAL | CREAD));
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP), 0u);
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(tio.c_oflag & OPOST, 0u);
}

TEST(SerialPort, OpenFailuresAreSerialErrorsNamingTheDevice) {
    FarEnd line;
    struct Case {
        std::string device;
        unsigned baud;
        std::string expected_part;
    };
    const Case cases[] = {
        {"/dev/valdane-no-such-port", 9600, "/dev/valdane-no-such-port"},
        {line.path(), 12345, "12345 baud"},
        {"/dev/null", 9600, "not a serial port"},
        {"", 9600, "COM0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device + " @ " + std::to_string(c.baud));
        const std::string text = serialErrorOf([&] { openSerialPort(c.device, c.baud); });
        EXPECT_NE(text.find(c.expected_part), std::string::npos) << text;
    }
}

TEST(SerialPort, ReadReturnsWhatArrivedWhenTheTimeOutPasses) {
    FarEnd line;
    auto port = openSerialPort(line.path(), 9600, 30ms);
    EXPECT_EQ(port->read(4), "");
    line.send(std::string("\x01\xFF\x00", 3));
    EXPECT_EQ(port->read(4), std::string("\x01\xFF\x00", 3));
    EXPECT_EQ(port->read(0), "");
}

TEST(SerialPort, ReadReturnsAsSoonAsTheBytesAskedForHaveArrived) {
    FarEnd line;
    // A read that waited out its time-out would hang this test far past the test runner's limit.
    auto port = openSerialPort(line.path(), 9600, std::chrono::hours(1));
    std::thread far([&] {
        line.send("ab");
        line.send("cdef");
    });
    EXPECT_EQ(port->read(4), "abcd");
    far.join();
    // The rest stays queued for the next read.
    EXPECT_EQ(port->bytesWaiting(), 2u);
    EXPECT_EQ(port->read(2), "ef");
    EXPECT_EQ(port->bytesWaiting(), 0u);
}

TEST(SerialPort, WriteDeliversEveryByteWhenTheLineBuffersFillUp) {
    FarEnd line;
    auto port = openSerialPort(line.path(), 115200);
    std::string big(256 * 1024, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 251);
    std::string got;
    std::thread far([&] { got = line.receive(big.size()); });
    EXPECT_EQ(port->write(big), big.size());
    far.join();
    EXPECT_EQ(got, big);
}

TEST(SerialPort, WriteToADeviceThatStopsTakingDataEndsWithAnError) {
    FarEnd far;  // never reads until the write has failed
    auto port = openSerialPort(far.path(), 9600, 250ms);
    // More than the line's buffers hold, and 100 s of line time at 9600 baud: the write gives up
    // once nothing moves for the stall limit, not after the whole buffer's line time.
    const std::string data(96 * 1024, 'x');
    const auto started = std::chrono::steady_clock::now();
    try {
        port->write(data);
        ADD_FAILURE() << "the write returned although nothing was read";
    } catch (const SerialError& e) {
        EXPECT_NE(std::string(e.what()).find("took no more data"), std::string::npos) << e.what();
    }
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_GE(took, writeStallLimit(9600));
    EXPECT_LT(took, 30s);  // far from the 100 s the bytes need on the line

    // The port stays usable: once the far end reads again, the next bytes go through.
    char sink[4096];
    pollfd p{far.fd(), POLLIN, 0};
    while (::poll(&p, 1, 200) > 0 && ::read(far.fd(), sink, sizeof sink) > 0) {
    }
    EXPECT_EQ(port->write("ok"), 2u);
    EXPECT_EQ(far.receive(2), "ok");
}

TEST(SerialPort, TakeWaitingNeverWaits) {
    FarEnd far;
    auto port = openSerialPort(far.path(), 9600, 250ms);
    EXPECT_EQ(port->takeWaiting(100), "");
    far.send("abc");
    // The bytes cross the pseudo-terminal on their own time: wait for them (5 s at most).
    for (int i = 0; i < 5000 && port->bytesWaiting() < 3; ++i) std::this_thread::sleep_for(1ms);
    ASSERT_EQ(port->bytesWaiting(), 3u);
    EXPECT_EQ(port->takeWaiting(2), "ab");
    EXPECT_EQ(port->takeWaiting(100), "c");
}

TEST(SerialPort, StaleBytesFromAnEarlierUserAreDroppedOnOpen) {
    FarEnd line;
    auto first = openSerialPort(line.path(), 9600, 30ms);
    line.send("old");
    ASSERT_EQ(first->bytesWaiting(), 3u);
    auto second = openSerialPort(line.path(), 9600, 30ms);
    EXPECT_EQ(second->bytesWaiting(), 0u);
}

TEST(SerialPort, VanishedPeerAndClosedPortGiveSerialErrors) {
    const std::function<void(SerialPort&)> operations[] = {
        [](SerialPort& p) { p.read(4); },
        [](SerialPort& p) { p.write("x"); },
        [](SerialPort& p) { p.bytesWaiting(); },
    };
    for (const auto& operation : operations) {
        FarEnd line;
        auto port = openSerialPort(line.path(), 9600, 30ms);
        line.hangUp();
        EXPECT_NE(serialErrorOf([&] { operation(*port); }).find(line.path()), std::string::npos);

        port->close();
        port->close();  // a second close is harmless
        EXPECT_FALSE(port->isOpen());
        EXPECT_NE(serialErrorOf([&] { operation(*port); }).find("closed"), std::string::npos);
    }
}

TEST(SerialPort, HangUpDuringAWaitingReadIsASerialError) {
    // With a byte already read, and while the read still sleeps without any.
    for (const std::string first : {"a", ""}) {
        SCOPED_TRACE("before the hang-up: \"" + first + "\"");
        FarEnd line;
        auto port = openSerialPort(line.path(), 9600, std::chrono::hours(1));
        std::thread far([&] {
            if (!first.empty()) line.send(first);
            std::this_thread::sleep_for(20ms);
            line.hangUp();
        });
        const std::string text = serialErrorOf([&] { port->read(4); });
        far.join();
        EXPECT_NE(text.find("hung up"), std::string::npos) << text;
    }
}

TEST(SerialPort, AReadWaitsItsWholeTimeOutAndTakesBytesUntilItsEnd) {
    FarEnd line;
    auto port = openSerialPort(line.path(), 9600, 250ms);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(port->read(4), "");
    EXPECT_GE(std::chrono::steady_clock::now() - started, 250ms);

    // Bytes that come during the wait, soon or late, are taken. The wait is long here, so that
    // a loaded machine cannot make a late sender miss it.
    port->close();
    port = openSerialPort(line.path(), 9600, 10s);
    for (const auto delay : {30ms, 160ms}) {
        std::thread far([&] {
            std::this_thread::sleep_for(delay);
            line.send("wxyz");
        });
        EXPECT_EQ(port->read(4), "wxyz") << delay.count() << " ms";
        far.join();
    }
}

// The line settings belong to the device: any other program that opens it (a terminal program,
// stty, a second tool) may set it to wait for a byte in read() (VMIN 1, VTIME 0) or to canonical
// mode. Every wait of the port still ends by its own time-out, and bytes still come through.
TEST(SerialPort, WaitsEndByTheirTimeOutWhateverAnotherProgramSetsOnTheLine) {
    FarEnd line;
    auto port = openSerialPort(line.path(), 9600, 250ms);
    const int other = ::open(line.path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    termios tio{};
    ASSERT_EQ(::tcgetattr(other, &tio), 0);
    const auto set = [&](bool canonical) {
        ::cfmakeraw(&tio);
        if (canonical) tio.c_lflag |= ICANON;
        tio.c_cc[VMIN] = 1;
        tio.c_cc[VTIME] = 0;
        ASSERT_EQ(::tcsetattr(other, TCSANOW, &tio), 0);
    };
    for (const bool canonical : {false, true}) {
        SCOPED_TRACE(canonical ? "canonical" : "VMIN 1, VTIME 0");
        set(canonical);
        // Run where a hang cannot stop the test: a read that never returns fails it here.
        auto read = std::async(std::launch::async, [&] { return port->read(4); });
        ASSERT_EQ(read.wait_for(20s), std::future_status::ready) << "the read ignored its time-out";
        EXPECT_EQ(read.get(), "");
        auto some = std::async(std::launch::async, [&] { return port->readSome(16, 100ms); });
        ASSERT_EQ(some.wait_for(20s), std::future_status::ready) << "readSome ignored its wait";
        EXPECT_EQ(some.get(), "");
    }
    set(false);
    line.send("wxyz");
    EXPECT_EQ(port->read(4), "wxyz");
    ::close(other);
}

// Canonical mode set by another program holds every reply back (frames carry no line end): the
// read that times out puts the port's own settings back, and what was held comes through on the
// next read. Both kinds of read do it.
TEST(SerialPort, AReadThatTimesOutPutsTheLineSettingsBack) {
    FarEnd line;
    auto port = openSerialPort(line.path(), 9600, 100ms);
    const int other = ::open(line.path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    const std::function<Bytes()> reads[] = {[&] { return port->read(4); }, [&] { return port->readSome(16, 100ms); }};
    for (const auto& read : reads) {
        termios tio{};
        ASSERT_EQ(::tcgetattr(other, &tio), 0);
        tio.c_lflag |= ICANON;
        ASSERT_EQ(::tcsetattr(other, TCSANOW, &tio), 0);
        line.send("wxyz");
        EXPECT_EQ(read(), "");  // held back by canonical mode until the time-out
        ASSERT_EQ(::tcgetattr(other, &tio), 0);
        EXPECT_EQ(tio.c_lflag & ICANON, 0u) << "the settings were not put back";
        EXPECT_EQ(port->read(4), "wxyz");
    }
    ::close(other);
}

// The devices that ports of this process hold are known, under any name of the device, so that a
// scan can leave them alone.
TEST(SerialPort, TheDevicesOpenHereAreKnownUnderEveryName) {
    FarEnd line;
    const std::string alias = ::testing::TempDir() + "valdane-alias-" + std::to_string(::getpid());
    ::unlink(alias.c_str());
    ASSERT_EQ(::symlink(line.path().c_str(), alias.c_str()), 0);
    EXPECT_FALSE(serialDeviceOpenHere(line.path()));
    {
        auto port = openSerialPort(line.path(), 9600, 10ms);
        EXPECT_TRUE(serialDeviceOpenHere(line.path()));
        EXPECT_TRUE(serialDeviceOpenHere(alias));
        auto second = openSerialPort(alias, 9600, 10ms);
        second->close();
        EXPECT_TRUE(serialDeviceOpenHere(line.path())) << "the first port still holds it";
        FarEnd other;
        EXPECT_FALSE(serialDeviceOpenHere(other.path()));
        EXPECT_FALSE(serialDeviceOpenHere("/nonexistent/tty"));
    }
    EXPECT_FALSE(serialDeviceOpenHere(alias));
    ::unlink(alias.c_str());
}

// readSome takes what has arrived as soon as anything has, without waiting for the rest.
TEST(SerialPort, ReadSomeTakesWhatHasArrived) {
    FarEnd line;
    auto port = openSerialPort(line.path(), 115200, std::chrono::hours(1));
    EXPECT_EQ(port->readSome(16, 20ms), "");
    std::thread far([&] {
        std::this_thread::sleep_for(20ms);
        line.send("ab;cd");
    });
    std::string got = port->readSome(256, std::chrono::hours(1));
    far.join();
    while (got.size() < 5) got += port->readSome(256, 1s);
    EXPECT_EQ(got, "ab;cd");
    line.send("0123456789");
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(port->readSome(4, 1s), "0123");
    EXPECT_EQ(port->readSome(16, 1s), "456789");
}

TEST(SerialPort, ComPortNumbersMapToDevices) {
    ScopedEnv com3("VALDANE_COM3", nullptr);
    ScopedEnv com7("VALDANE_COM7", "/dev/pts/77");
    ScopedEnv com8("VALDANE_COM8", "");
    ScopedEnv com0("VALDANE_COM0", nullptr);
    EXPECT_EQ(comPortDevice(1), "/dev/ttyS0");
    EXPECT_EQ(comPortDevice(3), "/dev/ttyS2");
    EXPECT_EQ(comPortDevice(7), "/dev/pts/77");
    EXPECT_EQ(comPortDevice(8), "/dev/ttyS7");  // empty means unset
    EXPECT_EQ(comPortDevice(0), "");           // no COM0 unless configured; opening "" says so
    ScopedEnv com0set("VALDANE_COM0", "/dev/pts/5");
    EXPECT_EQ(comPortDevice(0), "/dev/pts/5");
}

// A wait on the line ends as soon as the thread's cancel token is cancelled; the reply that comes
// late is dropped before the next exchange, and a wait without a cancel goes on as before.
TEST(SerialPortCancel, ACancelledReadEndsAtOnceAndThePortStaysUsable) {
    FarEnd far;
    auto port = openSerialPort(far.path(), 9600, 5000ms);
    WaitCancel token;
    WaitCancel::Scope scope(&token);
    std::thread canceller([&] {
        std::this_thread::sleep_for(50ms);
        token.cancel();
    });
    EXPECT_THROW(port->read(4), WaitCancelled);
    canceller.join();
    far.send("late");
    // The late reply waits in the port's input queue, where the link's stale-byte check before
    // the next request finds it; the port itself stays usable.
    for (int i = 0; i < 200 && port->bytesWaiting() < 4; ++i) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(port->takeWaiting(16), "late");
    port->write("next");
    EXPECT_EQ(far.receive(4), "next");
    far.send("ok!!");
    EXPECT_EQ(port->read(4), "ok!!");
    // A cancel that came while nothing waited ends the next wait; taken, it is gone.
    token.cancel();
    EXPECT_THROW(port->read(4), WaitCancelled);
    far.send("more");
    EXPECT_EQ(port->read(4), "more");
}
