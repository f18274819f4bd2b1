// The integrated receiver, analog array and Merrow families, against the virtual module.
#include <gtest/gtest.h>

#include <cstdlib>

#include "command_sim_fixture.h"
#include "base/errors.h"
#include "register_model/catalogue.h"

using namespace valdane;
using namespace valdane::testing;

namespace {

using Case = FamilyCase;

// Before every test, sets the family switch of each of the three families to 1, on top of the
// fixture's own setup.
struct Accessories : CommandsOnSim {
    void SetUp() override {
        CommandsOnSim::SetUp();
        for (Family which : {Family::ICR, Family::AnalogArray, Family::Merrow})
            it.setFamilySwitch(which, Value(1));
    }
};

// 3.3 divided by 256. ICRGain {0, 3.3} is written as 256 and read back as 256 * kVolt = 3.3.
constexpr double kVolt = 3.3 / 256.0;

}  // namespace

TEST_F(Accessories, IntegratedReceiverCommands) {
    const Case cases[] = {
        {"ICRTIA", {}, {R(reg::ICRTIA)}, 0},
        {"ICRTIA", {19}, {W(reg::ICRTIA, 3)}, 3},
        {"ICRPDMode", {1023}, {W(reg::ICRPDMODE, 511)}, 511},
        {"ICRPDValue", {3}, {R(reg::ICRPDCURRENT, 0x3000)}, 0x3000 + 203},
        {"ICRPDValue", {19}, {R(reg::ICRPDCURRENT, 0x3000)}, 0x3000 + 203},
        {"ICRMGCAGC", {6}, {W(reg::ICRMGCAGC, 2)}, 2},
        {"ICROutputAdjust", {2, 1.65}, {W(reg::ICROUTADJUST, 0x2080)}, 0x2080 * kVolt},
        {"ICROutputAdjust", {2}, {R(reg::ICROUTADJUST, 0x2000)}, 0x2080 * kVolt},
        {"ICRGain", {1, 1.0}, {W(reg::ICROUTGAIN, 0x1000 + 77)}, (0x1000 + 77) * kVolt},
        {"ICRGain", {0, 3.3}, {W(reg::ICROUTGAIN, 256)}, 3.3},
        {"ICRShutdown", {1}, {W(reg::ICRSHUTDOWN, 1)}, 1},
        {"ICRPeakV", {}, {R(reg::ICRPEAKV)}, 128},
        {"ICRVOA", {1.5}, {W(reg::ICRVOA, 150)}, 150},
        {"ICRTIACurrent", {3}, {R(reg::ICRTIACURRENT, 3)}, 303},
        {"ICRDEBUGRESISTANCE", {1, 300}, {W(reg::ICRDEBUGRESISTANCE, 4140)}, 4140},
        {"ICRDEBUGRESISTANCE", {1}, {R(reg::ICRDEBUGRESISTANCE, 4096)}, 4140},
        {"ICRDEBUGSAMPLE", {7}, {R(reg::ICRDEBUGSAMPLE, 7)}, 507},
        {"ICRDEBUGDOMAIN", {}, {R(reg::ICRDEBUGDOMAIN)}, 12.34},
        {"ICRDEBUGGAIN", {1}, {R(reg::ICRDEBUGOUTGAIN, 1)}, 77},
        {"ICRDEBUGOUTADJUST", {2}, {R(reg::ICRDEBUGOUTADJUST, 2)}, 128},
    };
    // The table runs first, so the throwing calls below start after its frames.
    runCases(cases);
    EXPECT_THROW(run("ICRDEBUGRESISTANCE", {16, 0}), ValueError);  // ch is not masked: 65536 does not fit
    EXPECT_THROW(run("ICRVOA", {"1"}), TypeError);
    // The two refused calls send no frame. `sent()` returns only the frames since its last call.
    EXPECT_TRUE(sent().empty());
}

TEST_F(Accessories, ConnectIcrSwitchesTheFamilyOnOnlyWhenConnected) {
    ::setenv("VALDANE_COM52", "/nonexistent/valdane-port", 1);
    // A string that no connect would write, so the test can see that a failed connect leaves the
    // switch untouched.
    it.setFamilySwitch(Family::ICR, Value("kept"));
    Value r = run("connectICR", {52});
    EXPECT_EQ(valueOf(r).as<std::string>(), "Port unavailable");
    EXPECT_EQ(printed, "No connection; ICR commands are not enabled.\n");
    EXPECT_EQ(it.familySwitch(Family::ICR).as<std::string>(), "kept");

    // Cleared so the next check sees only the second connect's message.
    printed.clear();
    // Set to 0 so the successful connect must switch the family on by itself.
    it.setFamilySwitch(Family::ICR, Value(0));
    r = run("connectICR", {kCom, 9600});
    EXPECT_EQ(r.as<TupleValue>().items.at(0).as<long long>(), 9600);
    EXPECT_EQ(printed, "Connection made; enabling ICR commands\n");
    EXPECT_TRUE(truthy(it.familySwitch(Family::ICR)));
}

TEST_F(Accessories, AnalogArrayCommandsOnTheCurrentChannel) {
    const Case cases[] = {
        {"AAPower", {}, {R(reg::OOP)}, -30.0},
        {"AAPower", {2}, {R(0x70, 2)}, 12.0},
        {"AAVOAMode", {Value(), 1}, {W(0x71, 1)}, 1},
        {"AAVOAAbsTarget", {Value(), 1.5}, {W(0x72, 150)}, 1.5},
        {"AAVOAPowerTarget", {Value(), -3.25}, {W(0x73, 65211)}, -3.25},
        {"AAVOAPowerTarget", {Value(), -5}, {W(0x73, 65036)}, -5.0},
        {"AAVOAPowerTarget", {Value(), -0.01}, {W(0x73, 65535)}, -0.01},
        {"AAVOAPowerTarget", {Value(), 3.25}, {W(0x73, 325)}, 3.25},
        {"AAVOAPowerTarget", {Value(), -327.68}, {W(0x73, 32768)}, -327.68},
        {"AAVOAPowerTarget", {}, {R(0x73)}, -327.68},
    };
    runCases(cases);
    // Below -327.68 dBm the hundredths would wrap round to a high positive target.
    EXPECT_THROW(run("AAVOAPowerTarget", {Value(), -400}), ValueError);
    EXPECT_TRUE(sent().empty());
    // The result's register is named ICRTIA, while the frame goes to 0x80.
    const Value r = run("AAPassthrough", {5});
    EXPECT_EQ(registerOf(r)->name(), "ICRTIA");
    EXPECT_EQ(sent(), std::vector<Frame>{W(0x80, 5)});
}

TEST_F(Accessories, TemporaryChannelSwitch) {
    // Written on channel 2, read back there, and channel 1 keeps its own target.
    Value r = run("AAVOAPowerTarget", {2, -3.25});
    EXPECT_EQ(statusOf(r), "OK");
    EXPECT_DOUBLE_EQ(realOf(r), -3.25);
    EXPECT_EQ(sent(), (std::vector<Frame>{R(reg::CHANNEL), W(reg::CHANNEL, 2), W(0x73, 65211), W(reg::CHANNEL, 1)}));
    EXPECT_DOUBLE_EQ(realOf(run("AAVOAPowerTarget", {2})), -3.25);
    EXPECT_EQ(sent(), (std::vector<Frame>{R(reg::CHANNEL), W(reg::CHANNEL, 2), R(0x73), W(reg::CHANNEL, 1)}));
    // Channel 1, read without arguments, still has target 0.0, untouched by the write on channel
    // 2.
    EXPECT_DOUBLE_EQ(realOf(run("AAVOAPowerTarget")), 0.0);
    EXPECT_EQ(module.registerValue(reg::CHANNEL), 1);
    // Called only to empty the record of sent frames before the cases below.
    sent();

    // One forced module reply, with the status, frames and value the command must then give.
    struct StatusCase {
        const char* what;
        sim::ForcedReply forced;
        std::string status;
        std::vector<Frame> frames;
        Value value;
    };
    const StatusCase cases[] = {
        // The command's own failure is not hidden by a good restore.
        {"command refused", reply(0x71, ReplyStatus::XE, 0), "XE",
         {R(reg::CHANNEL), W(reg::CHANNEL, 3), W(0x71, 1), W(reg::CHANNEL, 1)}, 0},
        // The command went through; the restore failed: the module is left on channel 3.
        {"restore refused", reply(reg::CHANNEL, ReplyStatus::XE, 1, 2), "XE",
         {R(reg::CHANNEL), W(reg::CHANNEL, 3), W(0x71, 1), W(reg::CHANNEL, 1)}, 1},
        // Without the current channel nothing is switched.
        {"channel unread", reply(reg::CHANNEL, ReplyStatus::CP, 0), "CP", {R(reg::CHANNEL)}, Value()},
        // A refused switch: the command would reach the wrong channel, so it is not made.
        {"switch refused", reply(reg::CHANNEL, ReplyStatus::XE, 1, 1), "XE",
         {R(reg::CHANNEL), W(reg::CHANNEL, 3), W(reg::CHANNEL, 1)}, Value()},
    };
    // Each case starts on channel 1 with one forced reply. `clearFaults` afterwards keeps the
    // forced reply from reaching the next case.
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.what);
        module.setRegister(reg::CHANNEL, 1);
        module.forceReply(c.forced);
        r = run("AAVOAMode", {3, 1});
        EXPECT_EQ(statusOf(r), c.status);
        expectSame(valueOf(r), c.value);
        EXPECT_EQ(sent(), c.frames);
        module.clearFaults();
    }
    // A channel off the grid is refused by the module itself.
    module.setRegister(reg::CHANNEL, 1);
    // Channel 500 is written and refused. The command frame is never sent, but channel 1 is still
    // restored.
    r = run("AAVOAMode", {500});
    EXPECT_EQ(statusOf(r), "XE");
    EXPECT_EQ(sent(), (std::vector<Frame>{R(reg::CHANNEL), W(reg::CHANNEL, 500), W(reg::CHANNEL, 1)}));
}

TEST_F(Accessories, MerrowCommandsAreReadFramesWithSelectors) {
    const Case cases[] = {
        {"MerrowRMSValue", {true}, {R(0x96, 1)}, 21},
        {"MerrowRMSValue", {}, {R(0x96, 0)}, 37},
        {"MerrowLockstate", {}, {R(reg::DEBUG, 0x9000)}, 1},
        {"MerrowPZTsignal", {}, {R(reg::DEBUG, 0x9001)}, 2048},
        {"MerrowLocksignal", {}, {R(reg::ADC_INPUT)}, 1200},
        {"MerrowOutputsignal", {}, {R(reg::DAC_OUTPUT)}, 2048},
        {"MerrowOSetfeedback", {}, {R(reg::DEBUG, 0xE032)}, 50},
        {"MerrowOSetfeedback", {4095}, {R(reg::DEBUG, 0xEFFF)}, 4095},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Value r = run(c.name, c.args);
        EXPECT_EQ(statusOf(r), "OK");
        // The register's data is compared with the expected value as an integer, not the command's
        // return value.
        EXPECT_EQ(registerOf(r)->data(), static_cast<unsigned>(c.value.as<long long>()));
        EXPECT_EQ(sent(), c.frames.list);
    }
    // A register without a name is shown by its address, "0x96".
    EXPECT_EQ(registerOf(run("MerrowRMSValue", {1}))->name(), "0x96");
    sent();
    // 0, 4096 and -1 fall outside the accepted 1 to 4095. Each gives the error string, not a
    // thrown exception, and sends no frame.
    for (long long bad : {0LL, 4096LL, -1LL})
        EXPECT_EQ(run("MerrowOSetfeedback", {bad}).as<std::string>(), "Invalid range for value");
    EXPECT_TRUE(sent().empty());
}
