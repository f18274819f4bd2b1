// The command object in bridge mode against the virtual chassis controller on a pseudo-terminal.
#include <gtest/gtest.h>

#include <cstdlib>

#include "base/errors.h"
#include "commands/command_table.h"
#include "link/itla.h"
#include "register_model/catalogue.h"
#include "sim/virtual_chassis.h"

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
    ITLA it{[this](const std::string& s) { printed += s; }};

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
    EXPECT_EQ(it.nop().first.rfind("Checksum error", 0), 0u);

    it.setSwitch("slot", Value(5LL));  // an empty slot stays silent
    EXPECT_THROW(it.nop(), UsageError);
}

TEST_F(OnChassis, WrongPasswordIsAUnitNotResponding) {
    ::setenv("VALDANE_BRIDGE_PASSWORD", "not-it", 1);
    const Value r = run("connectCalvix", {Value(12LL)});
    ::unsetenv("VALDANE_BRIDGE_PASSWORD");
    EXPECT_EQ(item(r, 1).as<std::string>(), "Unit not responding");
    EXPECT_FALSE(it.isOpen());
    EXPECT_EQ(printed.find("not-it"), std::string::npos);
}
