// The virtual module, driven through the real serial port over its pseudo-terminal.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <thread>

#include "base/errors.h"
#include "register_model/catalogue.h"
#include "sim_fixture.h"

using namespace valdane;
using namespace valdane::testing;
using sim::Fault;
using namespace std::chrono_literals;

namespace {

// These are the status values that replies are checked against. kAEA marks a reply whose data is a
// byte count for an extended-address read, which extendedBytes relies on.
constexpr unsigned kOK = 0, kXE = 1, kAEA = 2, kCP = 3;

// The host's extended-address read: the byte count from the AEA reply, then one AEA_EAR read per
// two bytes. Fails the test when a step does not answer as a module should.
Bytes extendedBytes(SimLink& link, std::uint8_t address) {
    // The first read of the address itself must answer AEA, and its data is the byte count. For
    // example, SERNO "ABCDE" gives 6.
    const Reply first = link.read(address);
    EXPECT_EQ(first.status, kAEA);
    // AEA_EA must be non-zero and AEA_EAC must read 0x4100 before any word is fetched. The
    // forced-reply test below makes these two answers differ once each.
    EXPECT_NE(link.read(reg::AEA_EA).data, 0u);
    EXPECT_EQ(link.read(reg::AEA_EAC).data, 0x4100u);  // RAI 1, INCR 2
    Bytes out;
    // (count + 1) / 2 words cover an odd count too: 5 bytes take 3 reads. Each word yields its
    // high byte first.
    for (unsigned i = 0; i < (first.data + 1) / 2; ++i) {
        const Reply word = link.read(reg::AEA_EAR);
        EXPECT_EQ(word.status, kOK);
        out.push_back(static_cast<char>(word.data >> 8));
        out.push_back(static_cast<char>(word.data & 0xFF));
    }
    // For an odd count this trims the extra byte taken from the last word, for example 6 back to
    // 5.
    out.resize(first.data);
    return out;
}

}  // namespace

TEST(VirtualModule, RepliesEchoTheRegisterWithAValidChecksumAndStoreWrites) {
    SimLink link;
    const Reply w = link.write(reg::CHANNEL, 5);
    EXPECT_EQ(w.raw, Bytes("\x60\x30\x00\x05", 4));  // RESPONSE clear, status OK, data echoed
    // 0xC7 is an address the module gives no meaning. Every reply must still carry a matching
    // checksum, no CE flag and the address that was asked for.
    for (std::uint8_t address : {reg::CHANNEL, reg::NOP, reg::IOCAP, reg::LF1, std::uint8_t{0xC7}}) {
        const Reply r = link.read(address);
        EXPECT_TRUE(r.checksum_ok);
        EXPECT_FALSE(r.ce);
        EXPECT_EQ(r.address, address);
    }
    // Any address is storage unless the module gives it a meaning.
    EXPECT_EQ(link.write(0xC7, 0xBEEF).data, 0xBEEFu);
    EXPECT_EQ(link.read(0xC7).data, 0xBEEFu);
    // registerValue reads the module's own store without a request. requests() keeps the raw
    // request frames in arrival order, so the first one is the CHANNEL write above.
    EXPECT_EQ(link.module().registerValue(0xC7), 0xBEEF);
    EXPECT_EQ(link.module().requests().front(), requestFrame(true, reg::CHANNEL, 5));
}

TEST(VirtualModule, RequestWithABadChecksumGetsCommunicationErrorAndChangesNothing) {
    SimLink link;
    Bytes frame = requestFrame(true, reg::PWR, 1234);
    // Flipping bit 4 of the first byte spoils the checksum while the reply still names PWR.
    frame[0] = static_cast<char>(frame[0] ^ 0x10);
    link.send(frame);
    const Reply r = decode(link.receive(4));
    EXPECT_TRUE(r.ce);
    // The CE reply itself carries a good checksum. PWR keeps its default of 1000, and exactly one
    // checksum error is counted.
    EXPECT_TRUE(r.checksum_ok);
    EXPECT_EQ(r.address, reg::PWR);
    EXPECT_EQ(link.read(reg::PWR).data, 1000u);
    EXPECT_EQ(link.module().counters().checksum_errors, 1u);
}

TEST(VirtualModule, AtAnotherRateItAnswersGarbageAndClientsCanReopen) {
    SimLink link;  // module at 9600
    for (unsigned wrong : {19200u, 115200u}) {
        // Reopening at 19200 or 115200 while the module stays at 9600 still yields four bytes per
        // request, but they fail the checksum. Each of the two mismatched opens adds one to
        // wrong_baud.
        link.open(wrong);
        const Reply r = link.read(reg::NOP);
        ASSERT_EQ(r.raw.size(), 4u);
        EXPECT_FALSE(r.checksum_ok);
    }
    for (int i = 0; i < 3; ++i) {
        // Three reopens at the right rate show that a client may reopen again and again and still
        // get clean OK replies.
        link.open(9600);
        const Reply r = link.read(reg::NOP);
        EXPECT_TRUE(r.checksum_ok);
        EXPECT_EQ(r.status, kOK);
    }
    EXPECT_EQ(link.module().counters().wrong_baud, 2u);
}

TEST(VirtualModule, RateWriteIsAnsweredAtTheOldRateThenTakesEffect) {
    SimLink link;
    const Reply w = link.write(reg::IOCAP, 0x1030);  // RMS, 57600
    EXPECT_EQ(w.status, kOK);
    EXPECT_TRUE(w.checksum_ok);
    EXPECT_EQ(w.data, 0x1034u);  // new current rate, supported up to 115200
    // The module switches to 57600 only after answering at 9600. The next read on the old 9600
    // port fails the checksum until the port is reopened at 57600.
    EXPECT_EQ(link.module().baud(), 57600u);
    EXPECT_FALSE(link.read(reg::NOP).checksum_ok);  // still at 9600: garbage
    link.open(57600);
    EXPECT_EQ(link.read(reg::IOCAP).data, 0x1034u);

    const Reply bad = link.write(reg::IOCAP, 0x0070);  // code 7 is no rate
    // A refused rate code leaves the rate as it was. NOP's low four bits then report the kind of
    // error, 3.
    EXPECT_EQ(bad.status, kXE);
    EXPECT_EQ(link.module().baud(), 57600u);
    EXPECT_EQ(link.read(reg::NOP).data & 0x0F, 3u);  // ERROR_FIELD: value range error
}

TEST(VirtualModule, IdentityStringsAndListsComeThroughExtendedAddressReads) {
    sim::Options options;
    options.serno = "ABCDE";  // odd length: the module pads to whole words
    options.currents = {100, 300, 1000};
    options.temps = {0xFE0C};
    SimLink link(options);
    struct Case {
        std::uint8_t address;
        Bytes expected;
    };
    // A zero byte after each text brings the 7-, 11- and 5-character strings to whole words of 8,
    // 12 and 6 bytes. List registers give each value as a big-endian 16-bit word, so 300 becomes
    // 0x01 0x2C.
    const Case cases[] = {
        {reg::DEVTYP, Bytes("CW ITLA\0", 8)},
        {reg::MFGR, Bytes("Valdane Sim\0", 12)},
        {reg::SERNO, Bytes("ABCDE\0", 6)},
        {reg::CURRENTS, Bytes("\x00\x64\x01\x2C\x03\xE8", 6)},
        {reg::TEMPS, "\xFE\x0C"},
    };
    for (const auto& c : cases) {
        // This labels any failure with the address being read.
        SCOPED_TRACE(c.address);
        EXPECT_EQ(extendedBytes(link, c.address), c.expected);
    }
    // Reading past the end pads with zeros; writing a string register is refused.
    EXPECT_EQ(link.read(reg::AEA_EAR).data, 0u);
    EXPECT_EQ(link.write(reg::MODEL, 1).status, kXE);
}

TEST(VirtualModule, FrequencyFollowsChannelGridAndFirstChannelFrequency) {
    SimLink link;
    const auto lf = [&] {
        return std::vector<unsigned>{link.read(reg::LF1).data, link.read(reg::LF2).data, link.read(reg::LF3).data};
    };
    // LF1 holds whole THz and LF2 tenths of a GHz, so 191 and 5000 mean 191.5 THz. Four 50 GHz
    // steps add 200 GHz, which is 2000 units, giving 7000.
    EXPECT_EQ(lf(), (std::vector<unsigned>{191, 5000, 0}));  // channel 1 is the first channel
    link.write(reg::CHANNEL, 5);
    EXPECT_EQ(lf(), (std::vector<unsigned>{191, 7000, 0}));  // + 4 x 50 GHz
    link.write(reg::GRID, 0);
    link.write(reg::GRID2, 25);  // 25 MHz
    link.write(reg::FCF1, 193);
    link.write(reg::FCF2, 1000);
    // CHANNELH gives the upper 16 bits, so with CHANNEL still 5 the channel is 65536 + 5. FCF1 and
    // FCF2 put the first channel at 193.1 THz.
    link.write(reg::CHANNELH, 1);  // channel 65541
    // 193.1 THz + 65540 x 25 MHz = 194.7385 THz
    EXPECT_EQ(lf(), (std::vector<unsigned>{194, 7385, 0}));
    // LF1 is read-only, so a write to it answers XE.
    EXPECT_EQ(link.write(reg::LF1, 1).status, kXE);
}

TEST(VirtualModule, OutputPowerFollowsTheSetPointOnlyWhenEnabled) {
    SimLink link;
    link.write(reg::PWR, 1350);
    // While output is not enabled, OOP reads -3000 as a signed 16-bit value, whatever PWR is set
    // to. Once SENA is set it equals PWR.
    EXPECT_EQ(static_cast<std::int16_t>(link.read(reg::OOP).data), -3000);
    link.write(reg::RESENA, 0x0008);  // SENA
    EXPECT_EQ(link.read(reg::OOP).data, 1350u);
}

TEST(VirtualModule, NopReportsPendingWhileATuningOperationRuns) {
    {
        SimLink idle;
        idle.write(reg::CHANNEL, 3);
        EXPECT_EQ(idle.read(reg::NOP).data, 0x0010u);  // nothing pending, MRDY
    }
    sim::Options options;
    options.pending_time = std::chrono::hours(1);
    SimLink busy(options);
    EXPECT_EQ(busy.read(reg::NOP).data >> 8, 0u);
    busy.write(reg::CHANNEL, 3);
    // With pending_time set to an hour, NOP's high byte is zero before the CHANNEL write and
    // non-zero after it, because the tuning is still running.
    EXPECT_NE(busy.read(reg::NOP).data >> 8, 0u);
}

TEST(VirtualModule, FaultsSpoilOrRefuseTheNextReply) {
    struct Case {
        Fault fault;
        bool write_applied;
        std::function<void(const Reply&)> check;
    };
    // write_applied says whether the faulted write still stored 900. A bad checksum or a
    // wrong-register echo still stores it. CE, XE and CP leave the default of 1000.
    const Case cases[] = {
        {Fault::BadChecksum, true, [](const Reply& r) { EXPECT_FALSE(r.checksum_ok); }},
        {Fault::CommunicationError, false, [](const Reply& r) { EXPECT_TRUE(r.ce); }},
        {Fault::WrongRegister, true,
         [](const Reply& r) {
             EXPECT_TRUE(r.checksum_ok);
             // WrongRegister echoes the next address up from PWR.
             EXPECT_EQ(r.address, reg::PWR + 1u);
         }},
        {Fault::StatusXE, false, [](const Reply& r) { EXPECT_EQ(r.status, kXE); }},
        {Fault::StatusCP, false, [](const Reply& r) { EXPECT_EQ(r.status, kCP); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.fault));
        SimLink link;
        link.module().injectFault(c.fault);
        c.check(link.write(reg::PWR, 900));
        const Reply after = link.read(reg::PWR);  // one-shot: this reply is clean
        EXPECT_TRUE(after.checksum_ok);
        EXPECT_EQ(after.data, c.write_applied ? 900u : 1000u);
    }
}

TEST(VirtualModule, FaultsThatChangeTheReplyLength) {
    SimLink link;
    // This clean NOP reply, taken before any fault, is the reference found in each spoilt stream
    // below.
    const Bytes nop_reply = link.transact(false, reg::NOP).raw;

    // Each time the reply to the first NOP is spoilt and the second NOP's reply follows it.
    const auto twoNops = [&](std::size_t expected_bytes) {
        link.send(requestFrame(false, reg::NOP, 0) + requestFrame(false, reg::NOP, 0));
        return link.receive(expected_bytes);
    };
    link.module().injectFault(Fault::Silence);
    // Silence drops the first reply, so only the second's 4 bytes arrive. PartialReply keeps 2
    // bytes of the first, 6 in all. ExtraBytes adds bytes after a whole first reply, 10 in all. A
    // raw reply replaces the first one.
    EXPECT_EQ(twoNops(4), nop_reply);
    link.module().injectFault(Fault::PartialReply);
    EXPECT_EQ(twoNops(6), nop_reply.substr(0, 2) + nop_reply);
    link.module().injectFault(Fault::ExtraBytes);
    EXPECT_EQ(twoNops(10).substr(0, 4), nop_reply);
    link.module().injectRawReply("xyz");
    EXPECT_EQ(twoNops(7), "xyz" + nop_reply);
    // Nothing is left over, so each fault produced exactly the number of bytes read.
    EXPECT_EQ(link.port().bytesWaiting(), 0u);
}

TEST(VirtualModule, ForcedRepliesDriveTheExtendedReadFailures) {
    SimLink link;
    // XE on the second of three AEA_EAR reads.
    sim::ForcedReply xe;
    xe.address = reg::AEA_EAR;
    xe.status = ReplyStatus::XE;
    // skip = 1 lets one matching reply pass before the forced one applies, so only the second
    // AEA_EAR read gets XE. The SERNO read sets up the extended read and reports 10 bytes.
    xe.skip = 1;
    link.module().forceReply(xe);
    EXPECT_EQ(link.read(reg::SERNO).data, 10u);
    EXPECT_EQ(link.read(reg::AEA_EAR).status, kOK);
    EXPECT_EQ(link.read(reg::AEA_EAR).status, kXE);
    EXPECT_EQ(link.read(reg::AEA_EAR).status, kOK);

    // AEA_EA 0 and AEA_EAC with INCR 1, once each.
    link.module().forceReply({reg::AEA_EA, ReplyStatus::OK, 0});
    link.module().forceReply({reg::AEA_EAC, ReplyStatus::OK, 0x4080});
    EXPECT_EQ(link.read(reg::AEA_EA).data, 0u);
    EXPECT_EQ(link.read(reg::AEA_EAC).data, 0x4080u);
    // Forced replies are used once, so the second AEA_EAC read is the module's own 0x4100.
    EXPECT_EQ(link.read(reg::AEA_EAC).data, 0x4100u);

    // An odd byte count while the module still sets up its extended registers.
    sim::ForcedReply odd{reg::CURRENTS, ReplyStatus::AEA, 5};
    // With process set, the module still acts on the request behind the forced reply. The next
    // AEA_EAR read therefore returns the first current, 1500.
    odd.process = true;
    link.module().forceReply(odd);
    EXPECT_EQ(link.read(reg::CURRENTS).data, 5u);
    EXPECT_EQ(link.read(reg::AEA_EAR).data, 1500u);

    // A status for good, until cleared.
    link.module().setRegisterStatus(reg::FCF1, ReplyStatus::CP);
    EXPECT_EQ(link.write(reg::FCF1, 100).status, kCP);
    EXPECT_EQ(link.read(reg::FCF1).status, kCP);
    link.module().clearFaults();
    EXPECT_EQ(link.read(reg::FCF1).data, 191u);
    // Six forced replies: the XE, AEA_EA, AEA_EAC, the odd count, and the FCF1 write and read.
    EXPECT_EQ(link.module().counters().forced, 6u);
}

TEST(VirtualModule, StrayByteIsDroppedAfterTheFrameGap) {
    sim::Options options;
    options.frame_gap = 20ms;
    SimLink link(options);
    link.send("0");
    // The lone "0" starts a frame that is never completed. After the 20 ms gap it is dropped, so
    // the next request lines up and exactly one dropped byte is counted.
    std::this_thread::sleep_for(300ms);  // well past the gap: the module gives up on that frame
    const Reply r = link.read(reg::NOP);
    EXPECT_TRUE(r.checksum_ok);
    EXPECT_EQ(r.address, reg::NOP);
    EXPECT_EQ(link.module().counters().dropped_bytes, 1u);
}

TEST(VirtualModule, StopsCleanlyAndRefusesNonModuleRates) {
    sim::VirtualModule module;
    EXPECT_TRUE(module.running());
    module.stop();
    // A second stop must do no harm and leave no server error.
    module.stop();
    EXPECT_FALSE(module.running());
    EXPECT_TRUE(module.serverError().empty());
    sim::Options odd;
    odd.baud = 4800;
    // 4800 is not a module rate, so construction throws ValueError.
    EXPECT_THROW(sim::VirtualModule{odd}, ValueError);
}

TEST(VirtualModule, StandaloneProgramPrintsThePathAndStopsOnSigterm) {
    const auto exe = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "valdane-sim";
    if (!std::filesystem::exists(exe)) GTEST_SKIP() << "valdane-sim is not built next to the tests";
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // In the child, standard output goes into the pipe before exec. If exec fails, _exit(127) ends
    // the child without running the parent's cleanup.
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        ::execl(exe.c_str(), "valdane-sim", "--baud", "19200", "--serno", "X-42", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    FILE* lines = ::fdopen(out[0], "r");
    char path[256] = {};
    ASSERT_NE(::fgets(path, sizeof path, lines), nullptr);
    std::string device(path);
    // The first printed line is the device path; its line end is stripped before the port is
    // opened.
    device.erase(device.find_last_not_of('\n') + 1);

    {
        // The port is closed at the end of this block, before SIGTERM is sent.
        auto port = openSerialPort(device, 19200, kPatientRead);
        const auto transact = [&](std::uint8_t address) {
            port->write(requestFrame(false, address, 0));
            return decode(port->read(4));
        };
        // The 4 is the byte count of "X-42" passed by --serno.
        EXPECT_EQ(transact(reg::SERNO).data, 4u);
        EXPECT_EQ(transact(reg::AEA_EAR).data, 0x582Du);  // "X-"
    }
    ::kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ::fclose(lines);
    // On SIGTERM the program must exit normally with status 0, not be ended by the signal.
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
