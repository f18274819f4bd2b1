// The command object in bridge mode against the virtual chassis controller on a pseudo-terminal.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <vector>

#include "base/errors.h"
#include "commands/command_table.h"
#include "tools/sweep.h"
#include "link/bridge_line.h"
#include "link/itla.h"
#include "register_model/catalogue.h"
#include "sim/virtual_chassis.h"
#include "test_timings.h"

using namespace valdane;
using sim::ChassisFault;

namespace {

struct OnChassis : ::testing::Test {
    sim::VirtualChassis chassis{[] {
        sim::ChassisOptions o;
        o.unit.devtyp = "Unit under test";
        return o;
    }()};
    std::string printed;
    CommandContext it{[this](const std::string& s) { printed += s; }};

    void SetUp() override { ::setenv("VALDANE_COM12", chassis.devicePath().c_str(), 1); }
    Value run(const std::string& name, std::vector<Value> args = {}) {
        return runCommand(it, *findCommand(name), std::move(args));
    }
    static const Value& item(const Value& v, std::size_t i) { return v.as<TupleValue>().items.at(i); }
    void connect(long long slot = 1) {
        ASSERT_EQ(item(run("connectOrlo", {Value(12LL), Value(1LL), Value(slot), Value(1LL)}), 1).as<std::string>(),
                  "Calvix/Orlo Connected");
    }
};

}  // namespace

TEST_F(OnChassis, RegistersAndIdentityOfTheUnitInTheSlot) {
    connect(3);
    EXPECT_EQ(chassis.lines().front(), "pass marigold");
    EXPECT_EQ(item(run("nop"), 0).as<std::string>(), "OK");
    ASSERT_EQ(it.transact(std::make_shared<Register>(reg::CHANNEL, 7), true).first, "OK");
    EXPECT_EQ(chassis.lines().back(), "byp 1,3,1,1,30,00,07");
    EXPECT_EQ(chassis.withUnit(3, [](sim::ModuleState& u) { return u.peek(reg::CHANNEL); }), 7);
    EXPECT_EQ(chassis.withUnit(1, [](sim::ModuleState& u) { return u.peek(reg::CHANNEL); }), 1);

    // The controller reads the string out itself and sends it inline.
    const Value id = run("devTyp");
    EXPECT_EQ(item(id, 0).as<std::string>(), "AEA");
    EXPECT_EQ(item(item(id, 1), 1).as<std::string>(), "Unit under test");
    const Value temps = run("temps");
    EXPECT_EQ(item(item(temps, 1), 0).as<long long>(), 4);
    EXPECT_EQ(item(item(temps, 1), 1).as<ListValue>().items.at(0).as<long long>(), 3500);
    EXPECT_TRUE(it.calvixAea().empty());
}

TEST_F(OnChassis, BadRepliesAndMissingUnitsFailTheExchangeClearly) {
    it.setTimings(valdane::testing::shortTimings());  // a missing reply line costs 0.3 s, not 1 s
    connect();
    const std::pair<ChassisFault, std::string> faults[] = {
        {ChassisFault::Silence, "No reply line"},
        {ChassisFault::CutOff, "No complete reply line"},
        {ChassisFault::BadField, "\"zz\" is not a hexadecimal byte"},
        {ChassisFault::FewCommas, "1 commas"},
    };
    for (const auto& [fault, why] : faults) {
        chassis.injectFault(fault);
        try {
            it.nop();
            ADD_FAILURE() << why;
        } catch (const UsageError& e) {
            EXPECT_NE(std::string(e.what()).find(why), std::string::npos) << e.what();
        }
        EXPECT_EQ(item(run("nop"), 0).as<std::string>(), "OK");  // the next exchange is fine again
    }
    chassis.injectFault(ChassisFault::BadChecksum);
    EXPECT_EQ(it.nop().first.text().rfind("Checksum error", 0), 0u);

    it.setAddressField("slot", Value(5LL));  // an empty slot stays silent
    EXPECT_THROW(it.nop(), UsageError);
}

// A reply line that the controller does not send costs the sweep what a missing reply costs it on
// a direct link: the setting's row when it was the setting's reply, one cell when it was a
// reading's, nothing when it was a NOP's while settling. The sweep goes on with the next step.
TEST_F(OnChassis, ASweepLosesOnlyWhatAMissingReplyLineAnswered) {
    it.setTimings(valdane::testing::shortTimings());
    connect();
    const struct {
        const char* lost;
        std::optional<double> settle;  // nothing: NOP is polled after the setting
        unsigned lines_before;         // lines of the step answered before the one that goes missing
        bool oop_kept, pwr_kept;
        const char* status_start;
    } cases[] = {
        {"the setting's reply", 0.0, 0, false, false, "pwr: No reply line from the chassis controller"},
        {"the first reading's reply", 0.0, 1, false, true, "oop: No reply line from the chassis controller"},
        {"the second reading's reply", 0.0, 2, true, false, "pwr: No reply line from the chassis controller"},
        {"a NOP's reply while settling", std::nullopt, 1, true, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lost);
        SweepOptions options;
        options.setting = SweepSetting::Power;
        options.measure = {"oop", "pwr"};
        options.settle = c.settle;
        Sweep sweep(it, options);
        std::vector<Sample> rows;
        for (const double dBm : {10.0, 11.0, 12.0}) {
            if (dBm == 11.0) chassis.injectFault(ChassisFault::Silence, c.lines_before);
            ASSERT_NO_THROW(rows.push_back(sweep.step(dBm)));
        }
        ASSERT_EQ(rows.size(), 3u);
        for (const Sample& row : {rows[0], rows[2]}) {
            EXPECT_EQ(row.status, "");
            EXPECT_TRUE(row.values[1] && row.values[2]);
        }
        EXPECT_EQ(rows[1].values[1].has_value(), c.oop_kept);
        EXPECT_EQ(rows[1].values[2].has_value(), c.pwr_kept);
        EXPECT_EQ(rows[1].status.rfind(c.status_start, 0), 0u) << rows[1].status;
        EXPECT_EQ(rows[2].values[2], 12.0);
    }
}

TEST_F(OnChassis, WrongPasswordIsAUnitNotResponding) {
    ::setenv("VALDANE_BRIDGE_PASSWORD", "not-it", 1);
    const Value r = run("connectCalvix", {Value(12LL)});
    ::unsetenv("VALDANE_BRIDGE_PASSWORD");
    EXPECT_EQ(item(r, 1).as<std::string>(), "Unit not responding");
    EXPECT_FALSE(it.isOpen());
    EXPECT_EQ(printed.find("not-it"), std::string::npos);
}

// A controller that echoes the pass line sends it back after its answer: that line, read as stale
// before the next request, shows in the packet trace with the password masked, as in any error
// text that quotes a line from the controller.
TEST(ChassisController, EchoedPassLineNeverShowsThePassword) {
    ::setenv("VALDANE_BRIDGE_PASSWORD", "S3cr3tPW-xyz", 1);
    sim::ChassisOptions options;
    options.echo_pass = true;
    sim::VirtualChassis chassis(options);
    ::setenv("VALDANE_COM13", chassis.devicePath().c_str(), 1);
    std::string printed;
    CommandContext it{[&](const std::string& s) { printed += s; }};
    it.debugLevel(ITLA::DEBUG_PACKET_STRING);

    const Value r = it.connectOrlo(PortDesignation{13LL}, 1LL, 1LL, 1LL);
    EXPECT_EQ(r.as<TupleValue>().items.at(1).as<std::string>(), "Calvix/Orlo Connected");
    EXPECT_EQ(it.nop().first, "OK");
    EXPECT_NE(printed.find("Discarded 22 stale bytes before the request: \"\\r\\npass ********;\\r\\n\""),
              std::string::npos)
        << printed;

    for (const std::string line : {"pass S3cr3tPW-xyz;", "x S3cr3tPW-xyz y;", "\r\npass S3cr3tPW"}) {
        EXPECT_EQ(quotedLine(line).find("S3cr3tPW"), std::string::npos) << quotedLine(line);
        EXPECT_NE(quotedLine(line).find("********"), std::string::npos) << quotedLine(line);
    }
    EXPECT_EQ(maskPassword("Pass accepted; bypass x;"), "Pass accepted; bypass x;");
    try {
        parseBridgeReply("pass S3cr3tPW-xyz;");
        ADD_FAILURE() << "the pass line was taken for a reply";
    } catch (const UsageError& e) {
        EXPECT_EQ(std::string(e.what()).find("S3cr3tPW"), std::string::npos) << e.what();
    }
    EXPECT_EQ(printed.find("S3cr3tPW"), std::string::npos) << printed;
    ::unsetenv("VALDANE_BRIDGE_PASSWORD");
}

// A controller that refuses the password in so many words is a failed connection, not a
// connected one; a controller that stays silent is "Unit not responding" as before.
TEST(ChassisController, PlainRefusalOfThePasswordIsAFailedConnection) {
    sim::ChassisOptions options;
    options.refuse = true;
    options.password = "the-right-one";
    sim::VirtualChassis chassis(options);
    ::setenv("VALDANE_COM14", chassis.devicePath().c_str(), 1);
    ::setenv("VALDANE_BRIDGE_PASSWORD", "a-wrong-one", 1);
    CommandContext it;
    const Value r = it.connectOrlo(PortDesignation{14LL}, 1LL, 1LL, 1LL);
    const auto& items = r.as<TupleValue>().items;
    EXPECT_EQ(items.at(0).as<long long>(), 0);
    EXPECT_EQ(items.at(1).as<std::string>(),
              "Password refused: the chassis controller answered \"Error: wrong password;\". Set "
              "VALDANE_BRIDGE_PASSWORD to the controller's password and connect again.");
    EXPECT_FALSE(it.isOpen());
    EXPECT_EQ(it.calvix(), 0);

    ::setenv("VALDANE_BRIDGE_PASSWORD", "the-right-one", 1);
    EXPECT_EQ(it.connectOrlo(PortDesignation{14LL}, 1LL, 1LL, 1LL).as<TupleValue>().items.at(1).as<std::string>(),
              "Calvix/Orlo Connected");
    EXPECT_EQ(it.nop().first, "OK");
    ::unsetenv("VALDANE_BRIDGE_PASSWORD");

    const std::pair<std::string, bool> answers[] = {
        {"Error: wrong password;", true}, {"ERR 3;", true},           {"access denied;", true},
        {"Invalid password;", true},      {"Pass accepted;", false},  {"OK;", false},
        {"\r\nReady;", false},            {"errand;", false},         {"Password accepted;", false},
    };
    for (const auto& [answer, refused] : answers) EXPECT_EQ(bridgePassRefused(answer), refused) << answer;
}
