// Channel, frequency, power and dither commands, against the virtual module.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "command_sim_fixture.h"
#include "base/errors.h"
#include "commands/families/frequency_parts.h"
#include "register_model/catalogue.h"

using namespace valdane;
using namespace valdane::testing;
using sim::Fault;
using sim::ForcedReply;

namespace {
// A module whose limits take every power set point and fine-tune offset these conversions need.
struct Frequency : CommandsOnSim {
    // Read as signed words, 0x8000 and 0x7FFF are -32768 and 32767, the ends of the 16-bit range,
    // as the ctemp and oop rows of the next test show. Setting them before any test runs keeps
    // every pwr and ftf value used below within the module's limits.
    void SetUp() override {
        CommandsOnSim::SetUp();
        module.setRegister(reg::OPSL, 0x8000);
        module.setRegister(reg::OPSH, 0x7FFF);
        module.setRegister(reg::FTFR, 0x7FFF);
    }
    // Frequencies up to 65535.9999 THz, so that channel numbers far beyond the grid are taken.
    void widenFrequencyRange() {
        // LFH2 counts tenths of a GHz (10000 per THz, as the fcf read-back shows), so 0xFFFF and
        // 9999 give 65535 + 9999/10000 = 65535.9999 THz.
        module.setRegister(reg::LFH1, 0xFFFF);
        module.setRegister(reg::LFH2, 9999);
    }
};
}  // namespace

// Each register read decodes the 16-bit word as signed or unsigned, depending on the register. For
// PWR, 0xFF38 is 65336, and 65336 - 65536 = -200. The same 0x8000 gives -32768 for GRID2 but 32768
// for LGRID2, and 0x9000 for FCF2 stays 36864.
TEST_F(Frequency, RegisterWordCommandsConvertTheDataWord) {
    struct Case {
        const char* name;
        unsigned address;
        unsigned word;
        long long value;
    };
    const Case cases[] = {
        {"pwr", reg::PWR, 0xFF38, -200},         {"grid", reg::GRID, 0xFFFF, -1},
        {"grid2", reg::GRID2, 0x8000, -32768},   {"oop", reg::OOP, 0x7FFF, 32767},
        {"ctemp", reg::CTEMP, 0x8000, -32768},   {"ftfR", reg::FTFR, 0xFFFE, -2},
        {"opsl", reg::OPSL, 0xFC18, -1000},      {"opsh", reg::OPSH, 1700, 1700},
        {"ftf", reg::FTF, 0xFF9C, -100},         {"lgrid", reg::LGRID, 0xFFFF, 65535},
        {"lgrid2", reg::LGRID2, 0x8000, 32768},  {"fcf1", reg::FCF1, 0xFFFF, 65535},
        {"fcf2", reg::FCF2, 0x9000, 36864},      {"fcf3", reg::FCF3, 0xFFFF, 65535},
        {"ditherR", reg::DITHERR, 0xFFFF, 65535}, {"ditherF", reg::DITHERF, 0x8001, 32769},
        {"ditherA", reg::DITHERA, 50, 50},       {"fAgeTh", reg::FAGETH, 0xFFFF, 65535},
        {"wAgeTh", reg::WAGETH, 0x8000, 32768},  {"age", reg::AGE, 0xFFFF, 65535},
        {"channel1", reg::CHANNEL, 0xFFFF, 65535}, {"channel2", reg::CHANNELH, 0x8000, 32768},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The forced reply answers the command's single exchange. The frame check below shows that
        // only a read of that register goes out.
        module.forceReply(reply(static_cast<std::uint8_t>(c.address), ReplyStatus::OK, static_cast<std::uint16_t>(c.word)));
        const Value r = run(c.name);
        EXPECT_EQ(statusOf(r), "OK");
        EXPECT_EQ(intOf(r), c.value);
        EXPECT_EQ(sent(), std::vector<Frame>{R(c.address)});
    }
}

// Writes encode the value back into a word. -200 goes out as 0xFF38, and fractional frequency
// parts are cut toward zero: 193.9 writes 193, and -0.5 writes 0. The returned integer is the word
// written, not the argument.
TEST_F(Frequency, RegisterWordCommandsWriteTheGivenValue) {
    widenFrequencyRange();
    struct Case {
        const char* name;
        Value arg;
        Frame frame;
        long long value;
    };
    const Case cases[] = {
        {"pwr", -200, W(reg::PWR, 0xFF38), -200},    {"pwr", -32768, W(reg::PWR, 0x8000), -32768},    {"grid", 500, W(reg::GRID, 500), 500},
        {"grid2", -1, W(reg::GRID2, 0xFFFF), -1},    {"ftf", 100, W(reg::FTF, 100), 100},
        {"fcf1", 193.9, W(reg::FCF1, 193), 193},     {"fcf2", 999.99, W(reg::FCF2, 999), 999},
        {"fcf3", -0.5, W(reg::FCF3, 0), 0},          {"fcf3", 12, W(reg::FCF3, 12), 12},
        {"ditherR", 10, W(reg::DITHERR, 10), 10},    {"ditherF", 60, W(reg::DITHERF, 60), 60},
        {"ditherA", 20, W(reg::DITHERA, 20), 20},    {"fAgeTh", 99, W(reg::FAGETH, 99), 99},
        {"wAgeTh", 80, W(reg::WAGETH, 80), 80},      {"channel1", 7, W(reg::CHANNEL, 7), 7},
        {"channel2", 2, W(reg::CHANNELH, 2), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Value r = run(c.name, {c.arg});
        EXPECT_EQ(statusOf(r), "OK");
        EXPECT_EQ(intOf(r), c.value);
        // Each command sends exactly one write frame. sent() returns the frames since its last
        // call and clears them, so every case starts empty.
        EXPECT_EQ(sent(), std::vector<Frame>{c.frame});
    }
}

// With status XE the data word 5 is still decoded and returned, as it would be with OK. A link
// fault gives a status that is the error text instead of a reply code.
TEST_F(Frequency, RegisterWordCommandsReturnTheDataWhateverTheStatus) {
    module.forceReply(reply(reg::PWR, ReplyStatus::XE, 0x0005));
    const Value r = run("pwr");
    EXPECT_EQ(statusOf(r), "XE");
    EXPECT_EQ(intOf(r), 5);
    module.injectFault(Fault::CommunicationError);
    EXPECT_EQ(statusOf(run("age")), "Communication error");
}

// ditherE puts its first argument in bits 4 and up and its second in the low bits. {3, 3} gives 3
// << 4 | 3 = 0x33, {2} gives 0x20, and a None first field gives 0x01. With no arguments it only
// reads.
TEST_F(Frequency, DitherEnableSetsItsFields) {
    const std::pair<std::vector<Value>, Frame> cases[] = {
        {{}, R(reg::DITHERE)},
        {{Value(), 1}, W(reg::DITHERE, 0x0001)},
        {{2}, W(reg::DITHERE, 0x0020)},
        {{3, 3}, W(reg::DITHERE, 0x0033)},
    };
    for (const auto& [args, frame] : cases) {
        const Value r = run("ditherE", args);
        EXPECT_EQ(statusOf(r), "OK");
        EXPECT_EQ(registerOf(r)->address(), static_cast<unsigned>(reg::DITHERE));
        EXPECT_EQ(sent(), std::vector<Frame>{frame});
    }
}

// A 32-bit channel is split into two words: 70000 = 1 × 65536 + 4464. CHANNEL gets the low word
// and is written first, then CHANNELH gets the high word. A read takes them in the same order and
// recombines them; 4294967295 fills both halves with 0xFFFF.
TEST_F(Frequency, ChannelOverBothRegisters) {
    module.setRegister(reg::GRID, 0);  // every channel on the first frequency: any channel number is in range
    Value r = run("channel", {70000});
    EXPECT_EQ(statusOf(r), "OK");
    EXPECT_EQ(intOf(r), 70000);
    EXPECT_EQ(sent(), (std::vector<Frame>{W(reg::CHANNEL, 4464), W(reg::CHANNELH, 1)}));

    r = run("channel");
    EXPECT_EQ(statusOf(r), "OK");
    EXPECT_EQ(intOf(r), 70000);
    EXPECT_EQ(sent(), (std::vector<Frame>{R(reg::CHANNEL), R(reg::CHANNELH)}));

    r = run("channel", {4294967295LL});
    EXPECT_EQ(intOf(r), 4294967295LL);
    EXPECT_EQ(sent(), (std::vector<Frame>{W(reg::CHANNEL, 0xFFFF), W(reg::CHANNELH, 0xFFFF)}));
}

TEST_F(Frequency, ChannelFailureBranches) {
    module.setRegister(reg::CHANNEL, 5);
    module.setRegister(reg::CHANNELH, 1);
    // A failed later exchange is reported: the first status that is not "OK" wins.
    module.forceReply(reply(reg::CHANNELH, ReplyStatus::XE));
    // The refused CHANNELH read still gives a number: CHANNEL's 5 with nothing added from the high
    // half.
    Value r = run("channel");
    EXPECT_EQ(statusOf(r), "XE");
    EXPECT_EQ(intOf(r), 5);

    // When the CHANNEL read is refused there is no value, and -1 is returned.
    module.forceReply(reply(reg::CHANNEL, ReplyStatus::XE));
    r = run("channel");
    EXPECT_EQ(statusOf(r), "XE");
    EXPECT_EQ(intOf(r), -1);
    // Drains the frames of the case above so the next check sees only its own.
    sent();

    // The reply names another register: CHANNELH is never written.
    module.injectFault(Fault::WrongRegister);
    r = run("channel", {3});
    EXPECT_EQ(statusOf(r), "Inconsistent register name (expected CHANNEL, received PWR)");
    EXPECT_EQ(intOf(r), -1);
    EXPECT_EQ(sent(), std::vector<Frame>{W(reg::CHANNEL, 3)});

    // A refused CHANNEL write is reported but does not stop the CHANNELH write.
    module.forceReply(reply(reg::CHANNEL, ReplyStatus::XE, 9));
    // 65538 = 65536 + 2, so the writes are CHANNEL 2 and CHANNELH 1. The result joins the refused
    // CHANNEL reply's data 9 with the high half 1: 9 + 65536 = 65545.
    r = run("channel", {65538});
    EXPECT_EQ(statusOf(r), "XE");
    EXPECT_EQ(intOf(r), 9 + 65536);
    EXPECT_EQ(sent(), (std::vector<Frame>{W(reg::CHANNEL, 2), W(reg::CHANNELH, 1)}));

    // A CHANNELH write that fails after a good CHANNEL write is not "OK". The module holds CHANNELH 1
    // from the case above, which puts every channel off its grid: back to 0 first.
    EXPECT_EQ(statusOf(run("channel2", {0})), "OK");
    sent();
    // The result is 1 + 65536 × 0x1234 = 1 + 305397760, built from the CP reply's data.
    module.forceReply(reply(reg::CHANNELH, ReplyStatus::CP, 0x1234));
    r = run("channel", {1});
    EXPECT_EQ(statusOf(r), "CP");
    EXPECT_EQ(intOf(r), 1 + 65536LL * 0x1234);
    module.injectFault(Fault::BadChecksum);  // spoils the CHANNEL reply: its status comes first
    module.forceReply(reply(reg::CHANNELH, ReplyStatus::XE));
    // Only the start of the status is pinned; rfind at position 0 returns 0 only when the text
    // begins with "Checksum error".
    EXPECT_EQ(statusOf(run("channel", {1})).rfind("Checksum error", 0), 0u);
}

// The single-half commands check which register the reply names. Under the WrongRegister fault,
// CHANNELH is answered as GRID2 and CHANNEL as PWR, and the result is -1.
TEST_F(Frequency, ChannelHalvesCheckTheRegisterAnswered) {
    module.injectFault(Fault::WrongRegister);
    Value r = run("channel2", {5});
    EXPECT_EQ(statusOf(r), "Inconsistent register name (expected CHANNELH, received GRID2)");
    EXPECT_EQ(intOf(r), -1);

    // Unlike pwr above, a channel1 read answered with CP yields -1, not the word 3.
    module.forceReply(reply(reg::CHANNEL, ReplyStatus::CP, 3));
    r = run("channel1");
    EXPECT_EQ(statusOf(r), "CP");
    EXPECT_EQ(intOf(r), -1);

    // A write answered with the right register but another status reports it with the data.
    module.forceReply(reply(reg::CHANNELH, ReplyStatus::XE, 4));
    r = run("channel2", {5});
    EXPECT_EQ(statusOf(r), "XE");
    EXPECT_EQ(intOf(r), 4);

    // No reply at all: the filler reply names NOP.
    module.injectFault(Fault::Silence);
    r = run("channel1", {5});
    EXPECT_EQ(statusOf(r), "Inconsistent register name (expected CHANNEL, received NOP)");
    EXPECT_EQ(intOf(r), -1);
}

// splitFrequency rounds to whole MHz and gives THz, tenths of a GHz (0 to 9999) and MHz. For
// 193.12345: 0.12345 THz is 123.45 GHz, which is 1234 tenths plus 0.05 GHz, so mhz is 50.
// 190.9999999 rounds up and carries into 191. The THz part must fit 16 bits, so 65536 is refused,
// as are negative, NaN and infinite input.
TEST(FrequencySplit, DecimalDigitsGiveTheParts) {
    struct Case { double thz; long long thz_part, ghz10, mhz; };
    const Case cases[] = {{193.1, 193, 1000, 0},      {193.12345, 193, 1234, 50}, {190.9999999, 191, 0, 0},
                          {191.5, 191, 5000, 0},      {0.0, 0, 0, 0},             {196.0999, 196, 999, 0},
                          {65535.9999, 65535, 9999, 0}};
    for (const Case& c : cases) {
        const FrequencyParts p = splitFrequency(c.thz);
        EXPECT_EQ(p.thz, c.thz_part) << c.thz;
        EXPECT_EQ(p.ghz10, c.ghz10) << c.thz;
        EXPECT_EQ(p.mhz, c.mhz) << c.thz;
    }
    EXPECT_THROW(splitFrequency(65536.0), ValueError);
    EXPECT_THROW(splitFrequency(193100.0), ValueError);
    EXPECT_THROW(splitFrequency(-1.0), ValueError);
    EXPECT_THROW(splitFrequency(std::nan("")), ValueError);
    EXPECT_THROW(splitFrequency(std::numeric_limits<double>::infinity()), ValueError);
}

// 193.1 splits into FCF3 0 (MHz), FCF2 1000 and FCF1 193. These are written from the smallest part
// up, then read back from FCF1 down. The returned real comes from the read-back.
TEST_F(Frequency, FcfWritesMhzFirstThenReadsBack) {
    Value r = run("fcf", {193.1});
    EXPECT_EQ(statusOf(r), "OK");
    EXPECT_DOUBLE_EQ(realOf(r), 193.1);
    EXPECT_EQ(sent(), (std::vector<Frame>{W(reg::FCF3, 0), W(reg::FCF2, 1000), W(reg::FCF1, 193), R(reg::FCF1),
                                          R(reg::FCF2), R(reg::FCF3)}));

    // An integer argument is taken as 193.0.
    r = run("fcf", {193});
    EXPECT_DOUBLE_EQ(realOf(r), 193.0);
    sent();

    module.setRegister(reg::FCF3, 50);
    module.setRegister(reg::FCF2, 1234);
    r = run("fcf");
    EXPECT_EQ(statusOf(r), "OK");
    // The read combines FCF1 + FCF2/10000 + FCF3/1000000 = 193 + 0.1234 + 0.00005 = 193.12345.
    EXPECT_DOUBLE_EQ(realOf(r), 193 + 1234 / 10000.0 + 50 / 1000000.0);
    EXPECT_EQ(sent(), (std::vector<Frame>{R(reg::FCF1), R(reg::FCF2), R(reg::FCF3)}));
}

TEST_F(Frequency, FcfFailureBranches) {
    // A refused FCF3 write is reported although the rest went through.
    module.forceReply(reply(reg::FCF3, ReplyStatus::XE));
    Value r = run("fcf", {193.1});
    EXPECT_EQ(statusOf(r), "XE");
    EXPECT_DOUBLE_EQ(realOf(r), 193.1);
    // Six frames: the three writes and all three read-backs went out despite the refused FCF3
    // write.
    EXPECT_EQ(sent().size(), 6u);
    // The trailing 1 aims the forced CP at the second FCF2 exchange, which fails the read-back;
    // the result is then -1.0.
    module.forceReply(reply(reg::FCF2, ReplyStatus::CP, std::nullopt, 1));  // the read back of FCF2
    r = run("fcf", {193.1});
    EXPECT_EQ(statusOf(r), "CP");
    EXPECT_DOUBLE_EQ(realOf(r), -1.0);
    sent();

    // A refused FCF1 write stops the command: no read-back frames follow, and the result is the
    // integer 0.
    module.forceReply(reply(reg::FCF1, ReplyStatus::XE));
    r = run("fcf", {194.0});
    EXPECT_EQ(statusOf(r), "XE");
    EXPECT_EQ(intOf(r), 0);
    EXPECT_EQ(sent(), (std::vector<Frame>{W(reg::FCF3, 0), W(reg::FCF2, 0), W(reg::FCF1, 194)}));

    // A refused FCF2 read with no write before it also gives -1.0.
    module.forceReply(reply(reg::FCF2, ReplyStatus::CP));
    r = run("fcf");
    EXPECT_EQ(statusOf(r), "CP");
    EXPECT_DOUBLE_EQ(realOf(r), -1.0);
}

// Channel n lies at first frequency + (n - 1) × grid. Channel 3 is 191.5 + 2 × 0.05 = 191.6.
// Adding GRID2 5 (in MHz) makes the grid 50.005 GHz.
TEST_F(Frequency, CurrentFrequencyFollowsChannelAndGrid) {
    // First channel 191.5 THz on a 50 GHz grid.
    Value r = run("lf");
    EXPECT_EQ(statusOf(r), "OK");
    EXPECT_DOUBLE_EQ(realOf(r), 191.5);
    EXPECT_EQ(sent(), (std::vector<Frame>{R(reg::LF1), R(reg::LF2), R(reg::LF3)}));
    run("channel", {3});
    EXPECT_DOUBLE_EQ(realOf(run("lf")), 191.6);
    run("grid2", {5});  // 50.005 GHz
    EXPECT_DOUBLE_EQ(realOf(run("lf")), 191.5 + 2 * 0.050005);

    EXPECT_DOUBLE_EQ(realOf(run("lfl")), 191.5);
    EXPECT_DOUBLE_EQ(realOf(run("lfh")), 196.25);
}

// If the first or second word is refused, the command stops and returns -1 after that many frames.
// A refused third word is still reported, but the value keeps only the THz and tenths-of-GHz
// parts.
TEST_F(Frequency, FrequencyReadFailureBranches) {
    struct Case {
        const char* name;
        ForcedReply forced;
        std::string status;
        double value;
        std::size_t frames;
    };
    const Case cases[] = {
        {"lf", reply(reg::LF1, ReplyStatus::XE), "XE", -1.0, 1},
        {"lf", reply(reg::LF2, ReplyStatus::CP), "CP", -1.0, 2},
        {"lf", reply(reg::LF3, ReplyStatus::XE), "XE", 191.5, 3},
        {"lfl", reply(reg::LFL2, ReplyStatus::XE), "XE", -1.0, 2},
        {"lfh", reply(reg::LFH3, ReplyStatus::XE, 7), "XE", 196.25, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        module.forceReply(c.forced);
        const Value r = run(c.name);
        EXPECT_EQ(statusOf(r), c.status);
        EXPECT_DOUBLE_EQ(realOf(r), c.value);
        EXPECT_EQ(sent().size(), c.frames);
    }
    // The forced replies queue, one per register. LF3's refused data 99 is dropped: the result is
    // 193.1, not 193.100099.
    module.forceReply(reply(reg::LF1, ReplyStatus::OK, 193));
    module.forceReply(reply(reg::LF2, ReplyStatus::OK, 1000));
    module.forceReply(reply(reg::LF3, ReplyStatus::XE, 99));
    const Value r = run("lf");
    EXPECT_EQ(statusOf(r), "XE");
    EXPECT_DOUBLE_EQ(realOf(r), 193.1);
}

// Each bad argument throws before any frame is built. A real or text where an integer or number is
// expected is a TypeError; an out-of-range value is a ValueError. For example, 4294967296 is 2^32,
// one past the 32-bit channel, and age takes no argument at all.
TEST_F(Frequency, BadArgumentsRaiseBeforeAnythingIsSent) {
    const double nan = std::nan("");
    struct Bad {
        const char* name;
        Value arg;
        bool type_error;
    };
    const Bad cases[] = {
        {"channel", 4294967296LL, false}, {"channel", -1, false},     {"channel", 1.0, true},
        {"channel", "3", true},           {"channel1", 65536, false}, {"channel2", 2.5, true},
        {"fcf", 65536.0, false},          {"fcf", 193100.0, false},   {"fcf", -193.1, false},
        {"fcf", nan, false},              {"fcf", "193.1", true},     {"fcf1", 65536.0, false},
        {"fcf1", nan, false},             {"fcf3", -32769.5, false},             {"fcf2", "1", true},        {"pwr", 1.5, true},
        {"pwr", 65536, false},            {"pwr", -32769, false},     {"grid", 70000.0, false},
        {"ftf", BytesValue{"1"}, true},   {"ditherE", 4, false},      {"ditherE", 1.0, true},
        {"ditherR", 0.5, true},           {"age", 1, true},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.type_error) {
            EXPECT_THROW(run(c.name, {c.arg}), TypeError);
        } else {
            EXPECT_THROW(run(c.name, {c.arg}), ValueError);
        }
        EXPECT_TRUE(sent().empty());
    }
    // A channel beyond 32 bits raises with the kExceedsLength message.
    try {
        run("channel", {4294967296LL});
    } catch (const ValueError& e) {
        EXPECT_STREQ(e.what(), kExceedsLength);
    }
}
