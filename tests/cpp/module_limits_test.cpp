// The virtual module refuses what a real module refuses: channels off the grid, power set points
// outside its limits, first-channel frequencies outside its range, writes to its readings and
// feature values out of their range. A refused request changes nothing.
#include <gtest/gtest.h>

#include "command_sim_fixture.h"
#include "register_model/catalogue.h"

using namespace valdane;
using namespace valdane::testing;

namespace {

struct ModuleLimits : CommandsOnSim {
    ModuleLimits() : CommandsOnSim(options()) {}
    static sim::Options options() {
        sim::Options o;
        o.pending_time = std::chrono::seconds(30);  // long enough never to run out during the test
        return o;
    }
};

struct Case {
    const char* name;
    std::vector<Value> args;
    const char* status;
    long long value;
};

}  // namespace

TEST_F(ModuleLimits, TuningOutsideTheLimitsIsRefused) {
    // Channels 1 to 96 lie between 191.5 and 196.25 THz on the 50 GHz grid; power 7 to 17 dBm.
    const Case cases[] = {
        {"channel", {70000}, "XE", 1}, {"channel", {97}, "XE", 1},   {"channel", {0}, "XE", 1},
        {"channel", {96}, "OK", 96},   {"channel1", {1}, "OK", 1},   {"channel2", {1}, "XE", 0},
        {"pwr", {2000}, "XE", 1000},   {"pwr", {699}, "XE", 1000},   {"pwr", {1700}, "OK", 1700},
        {"pwr", {700}, "OK", 700},     {"ftf", {6001}, "XE", 0},     {"ftf", {-6000}, "OK", -6000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Value r = run(c.name, c.args);
        EXPECT_EQ(statusOf(r), c.status);
        EXPECT_EQ(intOf(r), c.value);
    }
    EXPECT_DOUBLE_EQ(realOf(run("lf")), 191.5);  // channel 70000 never took effect

    Value r = run("fcf", {200.0});
    EXPECT_EQ(statusOf(r), "XE");
    r = run("fcf", {196.25});
    EXPECT_EQ(statusOf(r), "OK");
    EXPECT_DOUBLE_EQ(realOf(r), 196.25);
}

TEST_F(ModuleLimits, FeatureAndAccessoryRegistersRefuseWhatTheyDoNotTake) {
    const std::pair<unsigned, unsigned> refused[] = {
        {reg::DITHERADJUST, 9}, {reg::DITHERADJUST, 1}, {reg::SYLKJUMP_ERROR, 1}, {reg::SYLKSWEEP_OFFSET, 1},
        {reg::FIRMO_ENABLE, 2}, {reg::SYLKJUMP_ENABLE, 4}, {0x71, 2},               {reg::ICRTIA, 16},
        {reg::ICROUTADJUST, 257}, {reg::ADC_INPUT, 0},   {reg::DEBUG, 0x9000},      {0x70, 5},
    };
    for (const auto& [address, data] : refused) {
        SCOPED_TRACE(address);
        const std::uint16_t before = module.registerValue(static_cast<std::uint8_t>(address));
        EXPECT_EQ(it.transact(std::make_shared<Register>(address, data), true).first, "XE");
        EXPECT_EQ(module.registerValue(static_cast<std::uint8_t>(address)), before);
    }
    EXPECT_EQ(it.transact(std::make_shared<Register>(0x96, 2), false).first, "XE");          // no such RMS reading
    EXPECT_EQ(it.transact(std::make_shared<Register>(reg::DEBUG, 0x1234), false).first, "XE");  // no such request
}

TEST_F(ModuleLimits, StartedCalibrationIsPending) {
    EXPECT_EQ(registerOf(run("nop"))->data() & 0xFF00, 0u);
    EXPECT_EQ(statusOf(run("sylkJumpCalibrate", {1})), "OK");
    EXPECT_NE(registerOf(run("nop"))->data() & 0xFF00, 0u);
}
