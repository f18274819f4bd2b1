// Every command family against every reply fault of the virtual module: the exchange that meets
// the fault may fail, but the link stays in step, so the same command right after it gets the
// answer it got before the fault.
#include <gtest/gtest.h>

#include <sstream>

#include "command_sim_fixture.h"

using namespace valdane;
using namespace valdane::testing;
using sim::Fault;

namespace {

// A result as comparable text: registers by address and data, everything else as its literal.
std::string show(const Value& v) {
    std::ostringstream out;
    if (v.is<TupleValue>() || v.is<ListValue>()) {
        out << '(';
        for (const Value& item : v.is<TupleValue>() ? v.as<TupleValue>().items : v.as<ListValue>().items)
            out << show(item) << ", ";
        out << ')';
    } else if (v.is<RegisterPtr>()) {
        out << "Register(" << v.as<RegisterPtr>()->address() << ", " << v.as<RegisterPtr>()->data() << ')';
    } else {
        out << literal(v);
    }
    return out.str();
}

struct Probe {
    const char* command;
    std::vector<Value> args;
};

struct FaultMatrix : CommandsOnSim {
    void check(std::initializer_list<Probe> probes) {
        const Fault faults[] = {Fault::Silence,     Fault::PartialReply,       Fault::ExtraBytes,
                                Fault::BadChecksum, Fault::CommunicationError, Fault::WrongRegister,
                                Fault::StatusXE,    Fault::StatusCP};
        for (const Probe& probe : probes) {
            const std::string expected = show(run(probe.command, probe.args));
            for (const Fault fault : faults) {
                SCOPED_TRACE(std::string(probe.command) + ", fault " + std::to_string(static_cast<int>(fault)));
                module.injectFault(fault);
                EXPECT_NO_THROW(run(probe.command, probe.args));
                EXPECT_EQ(show(run(probe.command, probe.args)), expected);
            }
        }
    }
};

}  // namespace

TEST_F(FaultMatrix, Link) { check({{"nop", {}}, {"register", {std::make_shared<Register>(reg::FPOWTH, 5), 1}}}); }

TEST_F(FaultMatrix, IdentityAndExtendedAddressReads) { check({{"serNo", {}}, {"currents", {}}, {"lstResp", {}}}); }

TEST_F(FaultMatrix, Configuration) {
    check({{"statusF", {}}, {"srqT", {0}}, {"fPowTh", {-500}}, {"resena", {}}, {"baudrate", {}}});
}

TEST_F(FaultMatrix, FrequencyChannelAndPower) {
    check({{"channel", {5}}, {"channel", {}}, {"fcf", {193.1}}, {"lf", {}}, {"pwr", {1300}}, {"ditherE", {1, 1}}});
}
