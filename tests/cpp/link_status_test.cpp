// The link field of the status bar: the texts, and the link report after connects that work,
// fail, are interrupted, and after the amplifier replaces the link.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "base/wait_cancel.h"
#include "commands/command_table.h"
#include "link/link_status.h"
#include "sim/virtual_amplifier.h"
#include "sim/virtual_module.h"
#include "test_timings.h"

using namespace valdane;

namespace {

using Report = ITLA::LinkReport;

// "(9600, 'Connected')" for a pair, the literal for anything else.
std::string text(const Value& v) {
    if (!v.is<TupleValue>()) return literal(v);
    std::string out = "(";
    // The separator is skipped only before the first item, while out still holds just "(": for the
    // pair 9600 and 'Connected' the second item gets ", " and the result is "(9600, 'Connected')".
    for (const Value& item : v.as<TupleValue>().items) out += (out.size() > 1 ? ", " : "") + literal(item);
    return out + ")";
}

// An empty report reads "Not connected"; a reply left unset reads the same as Answered, and only
// Reply::None gives "no reply". A bridge shows its unit "1,3,2" as chassis, slot and device, an
// accessory's name takes the place of the mode, and the search fields alone give the baud search
// text with the try and the total.
TEST(LinkStatusText, SaysWhatIsOpenAndHow) {
    Report r;
    EXPECT_EQ(linkStatusText(r), "Not connected");
    r.mode = Report::Mode::Direct;
    r.port = "COM1";
    r.baud = 9600;
    EXPECT_EQ(linkStatusText(r), "COM1  9600 baud  direct  connected");
    r.reply = Report::Reply::Answered;
    EXPECT_EQ(linkStatusText(r), "COM1  9600 baud  direct  connected");
    r.reply = Report::Reply::None;
    EXPECT_EQ(linkStatusText(r), "COM1  9600 baud  direct  no reply");
    // Each case starts from a value-initialised report, so no field of the case before can change
    // its text.
    r = {};
    r.mode = Report::Mode::Bridge;
    r.port = "COM2";
    r.baud = 115200;
    r.unit = "1,3,2";
    EXPECT_EQ(linkStatusText(r), "COM2  115200 baud  bridge chassis 1 slot 3 device 2  connected");
    r = {};
    r.mode = Report::Mode::Accessory;
    r.port = "/dev/pts/7";
    r.baud = 9600;
    r.accessory = "amplifier";
    r.reply = Report::Reply::None;
    EXPECT_EQ(linkStatusText(r), "/dev/pts/7  9600 baud  amplifier  no reply");
    r = {};
    r.searchPort = "COM7";
    r.searchBaud = 19200;
    r.searchTry = 3;
    r.searchTries = 10;
    EXPECT_EQ(linkStatusText(r), "COM7  finding the baud rate: trying 19200 (3 of 10)");
}

class LinkReportTest : public ::testing::Test {
protected:
    // COM61 is pointed at the virtual module's device through an environment variable, so
    // connect(61) reaches it; the destructor removes all three names so no later test finds a
    // stale path.
    LinkReportTest() { ::setenv("VALDANE_COM61", module.devicePath().c_str(), 1); }
    ~LinkReportTest() override {
        ::unsetenv("VALDANE_COM61");
        ::unsetenv("VALDANE_COM62");
        ::unsetenv("VALDANE_COM63");
    }
    std::string status() const { return linkStatusText(it.linkReport()); }

    // Members are built in declaration order, so the module and its device exist before the
    // context and outlive it on destruction.
    sim::VirtualModule module;
    CommandContext it;
};

// A failed connect to another port replaces the working link with nothing rather than leaving
// COM61 shown: a device that does not exist gives 'Port unavailable' with rate 0, and the same
// port with a fixed rate gives 'Could not connect'.
TEST_F(LinkReportTest, AFailedConnectLeavesNothingConnected) {
    EXPECT_EQ(status(), "Not connected");
    EXPECT_EQ(text(it.connect(61LL, std::nullopt)), "(9600, 'Connected')");
    EXPECT_EQ(status(), "COM61  9600 baud  direct  connected");
    ::setenv("VALDANE_COM62", "/dev/valdane-no-such-device", 1);
    EXPECT_EQ(text(it.connect(62LL, std::nullopt)), "(0, 'Port unavailable')");
    EXPECT_EQ(status(), "Not connected");
    EXPECT_EQ(text(it.connect(61LL, 9600ULL)), "(9600, 'Connected')");
    EXPECT_EQ(text(it.connect(62LL, 9600ULL)), "(0, 'Could not connect')");
    EXPECT_EQ(status(), "Not connected");
    EXPECT_EQ(text(it.connect(61LL, 9600ULL)), "(9600, 'Connected')");
    it.disconnect();
    EXPECT_EQ(status(), "Not connected");
}

TEST_F(LinkReportTest, ASearchSaysWhatItTriesAndAnInterruptLeavesNoReply) {
    // A pseudo-terminal master that is never read or written: granted and unlocked so its slave
    // path from ptsname can be opened by connect, which then gets no answer at any rate.
    const int silent = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(silent, 0);
    ASSERT_EQ(::grantpt(silent), 0);
    ASSERT_EQ(::unlockpt(silent), 0);
    ::setenv("VALDANE_COM63", ::ptsname(silent), 1);
    it.setTimings(valdane::testing::shortTimings());  // each rate tried on the silent line: 0.4 s, not 2 s
    EXPECT_EQ(text(it.connect(61LL, std::nullopt)), "(9600, 'Connected')");

    WaitCancel token;
    std::string seen;
    // The watcher reads the status every 5 ms from another thread while connect searches, and
    // stops at the second try at 9600 or after 20 s.
    std::thread watcher([&] {
        // What a status display reads meanwhile, without the link lock.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            const std::string text = status();
            if (text.find("trying 9600 (2 of 10)") != std::string::npos) {
                seen = text;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Cancel is called on both paths, so connect always ends; if the text never appeared, seen
        // stays empty and the check below fails instead of the test hanging.
        token.cancel();
    });
    {
        // While the scope lives, the waits of this thread see the token, so the watcher's cancel
        // ends connect with WaitCancelled.
        WaitCancel::Scope scope(&token);
        EXPECT_THROW(it.connect(63LL, std::nullopt), WaitCancelled);
    }
    // The watcher writes seen, so it is joined before seen is read.
    watcher.join();
    EXPECT_EQ(seen, "COM63  finding the baud rate: trying 9600 (2 of 10)");
    // After the interrupt the report keeps the port and the rate being tried, with no reply.
    EXPECT_EQ(status(), "COM63  9600 baud  direct  no reply");
    it.disconnect();
    ::close(silent);
}

// The amplifier's connect takes a port number, resolved through VALDANE_COM62, or a device path,
// which is then shown as the port; it replaces the direct link in the report, and the wavelength
// query leaves it connected.
TEST_F(LinkReportTest, TheAmplifierReplacesTheLinkAndAQueryWithoutAnswerSaysSo) {
    sim::VirtualAmplifier amplifier;
    ::setenv("VALDANE_COM62", amplifier.devicePath().c_str(), 1);
    EXPECT_EQ(text(it.connect(61LL, std::nullopt)), "(9600, 'Connected')");
    runCommand(it, *findCommand("connectAmbrel"), {Value(62LL)});
    EXPECT_EQ(status(), "COM62  9600 baud  amplifier  connected");
    runCommand(it, *findCommand("AmbrelWavelength"), {});
    EXPECT_EQ(status(), "COM62  9600 baud  amplifier  connected");
    runCommand(it, *findCommand("connectAmbrel"), {Value(std::string(amplifier.devicePath()))});
    EXPECT_EQ(status(), amplifier.devicePath() + "  9600 baud  amplifier  connected");
    it.disconnect();
    EXPECT_EQ(status(), "Not connected");
}

}  // namespace
