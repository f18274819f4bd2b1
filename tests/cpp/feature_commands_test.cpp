// Sylk feature commands and the legacy gate, against the virtual module.
#include <gtest/gtest.h>

#include <cstdlib>

#include "command_sim_fixture.h"
#include "base/errors.h"
#include "commands/families/settings.h"
#include "register_model/catalogue.h"

using namespace valdane;
using namespace valdane::testing;

namespace {

// Commands of the legacy family return this text when their switch is off, and the tests compare
// it character for character, so it must match the command's own text exactly.
constexpr const char* kLegacyGate = "Command Depricated. Use legacy mode to access if needed.";

using Case = FamilyCase;

// legacy() sets the Legacy family switch on the shared context as the integer 1 or 0, which opens
// or closes the gate for every legacy command run afterwards.
struct Features : CommandsOnSim {
    void legacy(bool on) { it.setFamilySwitch(Family::Legacy, Value(on ? 1 : 0)); }
};

// Builds the shortest argument list that runs a command once its gate is open: a 1 for each
// parameter without a default, so a spec with params (a, b = default) gives {1}.
std::vector<Value> requiredArgs(const CommandSpec& spec) {
    std::vector<Value> args;
    for (const ParamSpec& p : spec.params)
        if (!p.default_value) args.push_back(Value(1));
    return args;
}

}  // namespace

TEST_F(Features, WordQueryAndReadCommands) {
    legacy(true);
    // The cases run in order against a module that keeps what was written, so a query reads the
    // previous write: ditherAdjust {} reads back 5. Arguments 1 and 12 are sent as 2 and 8.
    // sylkScanSetSled scales by 1000 (31.5 gives 31500), and sylkScanSetF1 sends (f - 50) * 1000
    // as a 16-bit word: 52.25 gives 2250, and 45 gives -5000, which is 65536 - 5000 = 60536.
    const Case cases[] = {
        {"sylkMode", {}, R(reg::SYLKMODE), 0},
        {"sylkMode", {3}, W(reg::SYLKMODE, 3), 3},
        {"ditherAdjust", {1}, W(reg::DITHERADJUST, 2), 2},
        {"ditherAdjust", {12}, W(reg::DITHERADJUST, 8), 8},
        {"ditherAdjust", {5}, W(reg::DITHERADJUST, 5), 5},
        {"ditherAdjust", {}, R(reg::DITHERADJUST), 5},
        {"sylkSweepAmplitude", {40}, W(reg::SYLKSWEEP_AMPLITUDE, 40), 40},
        {"sylkSweepEnable", {1}, W(reg::SYLKSWEEP_ENABLE, 1), 1},
        {"sylkSweepOffset", {}, R(reg::SYLKSWEEP_OFFSET), -10},
        {"sylkSweepRate", {25}, R(reg::SYLKSWEEP_RATE, 25), 25},
        {"sylkSweepRate", {}, R(reg::SYLKSWEEP_RATE), 25},
        {"sylkSweepTriggers", {-2}, R(reg::SYLKSWEEP_TRIGGERS, 0xFFFE), -2},
        {"sylkScanEnable", {0}, W(reg::SYLKSWEEP_ENABLE, 0), 0},
        {"sylkScanOffset", {}, R(reg::SYLKSWEEP_OFFSET), -10},
        {"sylkScanSetSled", {31.5}, W(reg::SYLKSCAN_SETSLED, 31500), 31500},
        {"sylkScanSetSled", {}, R(reg::SYLKSCAN_SETSLED), 31500},
        {"sylkScanSetF1", {52.25}, W(reg::SYLKSCAN_SETF1, 2250), 2250},
        {"sylkScanSetF1", {45}, W(reg::SYLKSCAN_SETF1, 60536), 60536},
        {"sylkScanSetF2", {50.001}, W(reg::SYLKSCAN_SETF2, 0), 0},  // 0.99999... truncated
        {"sylkJumpTHz", {193}, W(reg::SYLKJUMP_THZ, 193), 193},
        {"sylkJumpGHz", {1000}, W(reg::SYLKJUMP_GHZ, 1000), 1000},
        {"sylkJumpSled", {25000}, W(reg::SYLKJUMP_SLED, 25000), 25000},
        {"sylkJumpCalibrate", {4}, W(reg::SYLKJUMP_CALSTART, 4), 4},
        {"sylkJumpCalibrate", {}, R(reg::SYLKJUMP_CALSTART), 4},
        {"sylkJumpOffset", {}, R(reg::SYLKJUMP_ERROR), 2.5},
        {"firmoMode", {1}, W(reg::FIRMO_ENABLE, 1), 1},
        {"analogFTF", {300}, W(reg::SYLKSWEEP_CONSTANTS, 300), 300},
        {"analogFTF", {}, R(reg::SYLKSWEEP_CONSTANTS), 300},
    };
    runCases(cases);
    EXPECT_EQ(it.lastRegister()->name(), "SYLKSWEEP_CONSTANTS");  // analogFTF's address
}

TEST_F(Features, ReadsKeepTheDataWhateverTheStatus) {
    legacy(true);
    // Data 0x8000 comes back as -32768 here but 0xFFFF as 65535 for sylkMode, so the sign depends
    // on the command, not on the status. The throwing calls are rejected by their argument checks,
    // which apply the same word range and integer rules as the cases above.
    module.forceReply(reply(reg::SYLKSWEEP_RATE, ReplyStatus::XE, 0x8000));
    const Value r = run("sylkSweepRate", {7});
    EXPECT_EQ(statusOf(r), "XE");
    EXPECT_EQ(intOf(r), -32768);
    module.forceReply(reply(reg::SYLKMODE, ReplyStatus::CP, 0xFFFF));
    EXPECT_EQ(intOf(run("sylkMode")), 65535);
    EXPECT_THROW(run("sylkMode", {70000}), ValueError);
    EXPECT_THROW(run("sylkMode", {1.5}), TypeError);
    EXPECT_THROW(run("sylkScanSetSled", {70.0}), ValueError);  // 70000 does not fit
}

TEST_F(Features, EveryFamilyGateSendsNothingUntilItsSwitchIsOn) {
    // Each count is how many commands of that family are checked, leaving out names that start
    // with "set" or "connect". The two address variables are set so the setting-located commands
    // can run once their gate is open.
    const std::pair<Family, std::size_t> families[] = {
        {Family::Legacy, 12}, {Family::ICR, 15}, {Family::AnalogArray, 5}, {Family::Merrow, 6}};
    ::setenv(kSylkScanCalibrationAddressVariable, "0xF4", 1);
    ::setenv(kSylkJumpCurrentAddressVariable, "0xEE", 1);
    for (const auto& [family, count] : families) {
        const FamilyRow& info = *familyRow(family);
        SCOPED_TRACE(info.marker);
        std::size_t gated = 0;
        for (const CommandSpec& spec : commandTable()) {
            if (spec.family != family || spec.name.starts_with("set") || spec.name.starts_with("connect")) continue;
            SCOPED_TRACE(spec.name);
            ++gated;
            // Not even a text where a number belongs is looked at.
            std::vector<Value> args(spec.params.size(), Value("x"));
            // With the switch off, the family's gate text comes back even for "x" arguments.
            const Value r = runCommand(it, spec, args);
            ASSERT_TRUE(r.is<std::string>());
            EXPECT_EQ(r.as<std::string>(), info.gate_text);
            it.setFamilySwitch(info.family, Value(true));
            EXPECT_FALSE(runCommand(it, spec, requiredArgs(spec)).is<std::string>());
            // The switch is turned back off so that the next command of the family meets the gate
            // again.
            it.setFamilySwitch(info.family, Value(0));
        }
        EXPECT_EQ(gated, count);
        (void)sent();
    }
    legacy(false);
    // Once legacy is off, the gate text comes back and not a single frame reaches the module.
    for (const char* name : {"sylkScanEnable", "sylkJumpTHz", "firmoMode"}) {
        EXPECT_EQ(run(name, {1}).as<std::string>(), kLegacyGate);
        EXPECT_TRUE(sent().empty()) << name;
    }
}

TEST_F(Features, JumpEnableRegisterFollowsTheLegacySwitch) {
    // With legacy on, enable is bit 0 and setchannel is bit 9 of SYLKJUMP_ENABLE: {1, 1} gives 1 +
    // 512 = 513 and {0, true} gives 512. With legacy off, the command uses SYLKJUMP_ENABLECORVEL
    // instead.
    const std::tuple<bool, std::vector<Value>, Frame> cases[] = {
        {true, {1, 1}, W(reg::SYLKJUMP_ENABLE, 513)},
        {true, {1}, W(reg::SYLKJUMP_ENABLE, 1)},
        {true, {0, true}, W(reg::SYLKJUMP_ENABLE, 512)},
        {true, {}, R(reg::SYLKJUMP_ENABLE)},
        {true, {Value(), 1}, R(reg::SYLKJUMP_ENABLE)},  // setchannel means something only with enable
        {false, {1, 1}, W(reg::SYLKJUMP_ENABLECORVEL, 1)},
        {false, {}, R(reg::SYLKJUMP_ENABLECORVEL)},
    };
    for (const auto& [on, args, frame] : cases) {
        legacy(on);
        const Value r = run("sylkJumpEnable", args);
        EXPECT_EQ(statusOf(r), "OK");
        // Each case must send exactly one frame.
        EXPECT_EQ(sent(), std::vector<Frame>{frame});
    }
}

TEST_F(Features, SweepConstantsSendElevenReadFramesHighBeforeLow) {
    legacy(true);
    module.forceReply(reply(reg::SYLKSWEEP_CONSTANTS, ReplyStatus::XE, 0xFFFF, 10));
    const Value r = run("sylkSweepConstants", {150, 160, 170, 180, 190, 200, 210, 220, 230, 1, 2});
    EXPECT_EQ(statusOf(r), "XE");  // the eleventh exchange's
    EXPECT_EQ(intOf(r), -1);
    std::vector<Frame> expected;
    // The first nine values are scaled by 100 (150 gives 15000). The last two are also scaled by
    // 100 but sent in reverse order, so arguments 1 and 2 go out as 200 then 100.
    for (unsigned v : {15000u, 16000u, 17000u, 18000u, 19000u, 20000u, 21000u, 22000u, 23000u, 200u, 100u})
        expected.push_back(R(reg::SYLKSWEEP_CONSTANTS, v));
    EXPECT_EQ(sent(), expected);

    // Every value is checked before the first frame.
    EXPECT_THROW(run("sylkSweepConstants", {150, 160, 170, 180, 190, 200, 210, 220, 230, 1, 2.5}), TypeError);
    // 656 scaled by 100 is 65600, which does not fit in 16 bits.
    EXPECT_THROW(run("sylkSweepConstants", {150, 160, 170, 180, 190, 200, 210, 220, 656, 1, 2}), ValueError);
    EXPECT_THROW(run("sylkSweepConstants", {150, 160}), TypeError);
    EXPECT_TRUE(sent().empty());
    // -1 scaled by 100 is -100, which is sent as 65436. The result is a two-item tuple, holding
    // status and data.
    EXPECT_EQ(run("sylkSweepConstants", {-1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}).as<TupleValue>().items.size(), 2u);
    EXPECT_EQ(sent().front(), R(reg::SYLKSWEEP_CONSTANTS, 65436));  // -100 as two's complement
}

TEST_F(Features, RegistersLocatedBySettings) {
    struct Setting {
        const char* command;
        const char* variable;
    };
    for (const Setting s : {Setting{"sylkScanCalibration", kSylkScanCalibrationAddressVariable},
                            Setting{"sylkJumpCurrent", kSylkJumpCurrentAddressVariable}}) {
        SCOPED_TRACE(s.command);
        ::unsetenv(s.variable);
        legacy(false);
        // With the address variable unset, the gate is still answered first; only with legacy on
        // does the missing address raise a UsageError whose text names the variable. An unparsable
        // value such as "0xZ1" is refused the same way, and neither case sends anything.
        EXPECT_EQ(run(s.command, {1.5}).as<std::string>(), kLegacyGate);  // the gate comes first
        legacy(true);
        try {
            run(s.command, {1.5});
            ADD_FAILURE() << "ran without its address";
        } catch (const UsageError& e) {
            EXPECT_NE(std::string(e.what()).find(s.variable), std::string::npos) << e.what();
        }
        ::setenv(s.variable, "0xZ1", 1);
        EXPECT_THROW(run(s.command, {1}), UsageError);
        EXPECT_TRUE(sent().empty());
    }

    ::setenv(kSylkScanCalibrationAddressVariable, "0xF4", 1);
    ::setenv(kSylkJumpCurrentAddressVariable, "238", 1);
    // The variables accept hex ("0xF4") or decimal ("238", which is 0xEE). sylkScanCalibration
    // puts the first value times 100 in the high byte and the second times 100 in the low byte,
    // truncating: 2.559 and 0.999 give 255 and 99. Given only one argument, it reads.
    const Case cases[] = {
        {"sylkScanCalibration", {1.5, 0.25}, W(0xF4, 150 * 256 + 25), 150 * 256 + 25},
        {"sylkScanCalibration", {2.559, 0.999}, W(0xF4, 255 * 256 + 99), 255 * 256 + 99},
        {"sylkScanCalibration", {1.5}, R(0xF4), 255 * 256 + 99},
        {"sylkJumpCurrent", {1234}, W(0xEE, 1234), 1234},
        {"sylkJumpCurrent", {}, R(0xEE), 1234},
    };
    // The variables are unset after this so that later tests in the process do not find these
    // addresses.
    runCases(cases);
    ::unsetenv(kSylkScanCalibrationAddressVariable);
    ::unsetenv(kSylkJumpCurrentAddressVariable);
}
