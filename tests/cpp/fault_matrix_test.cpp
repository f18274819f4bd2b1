// Every command family against every reply fault of the virtual module: the exchange that meets
// the fault may fail, but the link stays in step, so the same command right after it gets the
// answer it got before the fault.
#include <gtest/gtest.h>

#include <cstdio>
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
    using CommandsOnSim::CommandsOnSim;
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

// The commands made of several exchanges meet a reply for another register at each of their
// exchanges in turn: each ends with a status text, never by reading a field that the reply does
// not have, and the link answers again afterwards. The module checks an image for a few
// milliseconds, so that the upgrade polls NOP a few times instead of for 0.3 s.
struct EveryExchange : FaultMatrix {
    static sim::Options quickCheck() {
        sim::Options o;
        o.image_check_time = std::chrono::milliseconds(5);
        return o;
    }
    EveryExchange() : FaultMatrix(quickCheck()) {}
};

TEST_F(EveryExchange, OfAMultiExchangeCommand) {
    const std::string image = ::testing::TempDir() + "fault_matrix_image.bin";
    {
        std::FILE* f = std::fopen(image.c_str(), "wb");
        ASSERT_TRUE(f);
        std::fwrite("\x12\x34\xAB\xCD\x7F", 1, 5, f);
        std::fclose(f);
    }
    const Probe probes[] = {{"upgrade", {std::string("app"), image}}, {"connect", {kCom}},
                            {"connect", {kCom, 9600}},                {"baudrate", {}},
                            {"baudrate", {9600}},                      {"serNo", {}},
                            {"mfgr", {}},                              {"currents", {}}};
    for (const Probe& probe : probes) {
        sent();
        run(probe.command, probe.args);
        const std::size_t exchanges = sent().size();
        for (unsigned k = 0; k < exchanges; ++k) {
            SCOPED_TRACE(std::string(probe.command) + ", exchange " + std::to_string(k));
            module.injectFaultAfter(Fault::WrongRegister, k);
            EXPECT_NO_THROW(run(probe.command, probe.args));
            module.clearFaults();
            if (!it.isOpen()) {
                ASSERT_EQ(connect(module.baud()), "Connected");
            }
            EXPECT_EQ(statusOf(run("nop")), "OK");
        }
    }
    std::remove(image.c_str());
}
