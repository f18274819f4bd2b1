// The command object's link against the virtual module over a real pseudo-terminal.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "base/errors.h"
#include "command_sim_fixture.h"
#include "link/itla.h"
#include "register_model/catalogue.h"

using namespace valdane;
using sim::Fault;

namespace {

// The link alone: each test connects as it needs.
struct ItlaOnSim : valdane::testing::CommandsOnSim {
    using CommandsOnSim::CommandsOnSim;
    // Left empty so that no test starts connected; each calls connect itself.
    void SetUp() override {}
};

struct ItlaOnFastSim : ItlaOnSim {
    // The base constructor takes the module's options, so they are built in an immediately invoked
    // lambda that sets only the rate.
    ItlaOnFastSim() : ItlaOnSim([] {
        sim::Options o;
        o.baud = 57600;
        return o;
    }()) {}
};

}  // namespace

TEST_F(ItlaOnFastSim, AutomaticDetectionFindsTheModulesRate) {
    // The probe finds the module's 57600 by itself; COM51 is the port the fixture maps the
    // pseudo-terminal to.
    EXPECT_EQ(connect(std::nullopt), "Connected");
    EXPECT_EQ(it.baud(), 57600u);
    EXPECT_EQ(it.description(), "Description: ITLA\nPort       : COM51\nBaud       : 57600\n");
    EXPECT_EQ(read(reg::NOP).first, "OK");
}

TEST_F(ItlaOnSim, WrongFixedRateGivesErrorsNotAnswers) {
    // Connect at the wrong fixed rate reports success because nothing is exchanged; the mismatch
    // shows only at the first NOP. flushBuffer drops what that garbled exchange left before the
    // NOP at the right rate.
    ASSERT_EQ(connect(19200), "Connected");  // a fixed rate exchanges nothing
    EXPECT_NE(it.nop().first, "OK");
    ASSERT_EQ(connect(9600), "Connected");
    it.flushBuffer();
    EXPECT_EQ(it.nop().first, "OK");
}

TEST_F(ItlaOnSim, FaultsGiveTheirStatusTexts) {
    ASSERT_EQ(connect(9600), "Connected");
    // Stores 3 in CHANNEL so that every later read has known data.
    it.transact(std::make_shared<Register>(reg::CHANNEL, 3), true);
    struct Case { Fault fault; std::string status; };
    const Case cases[] = {
        {Fault::CommunicationError, "Communication error"},
        {Fault::WrongRegister, "Register address mismatched"},
        {Fault::StatusXE, "XE"},
        {Fault::StatusCP, "CP"},
    };
    for (const auto& c : cases) {
        // Each injected fault spoils one exchange only: after the checksum fault the next read is
        // OK with the stored 3.
        module.injectFault(c.fault);
        EXPECT_EQ(read(reg::CHANNEL).first, c.status);
    }
    module.injectFault(Fault::BadChecksum);
    // Only the prefix is compared, through rfind at position 0, as the checksum values in the text
    // are left open.
    EXPECT_EQ(read(reg::CHANNEL).first.text().rfind("Checksum error (expected 0x", 0), 0u);
    auto [status, record] = read(reg::CHANNEL);
    EXPECT_EQ(status, "OK");
    EXPECT_EQ(record->data(), 3u);
}

TEST_F(ItlaOnSim, MissingReplyCostsTheFullWaitThenTheLinkRecovers) {
    ASSERT_EQ(connect(9600), "Connected");
    // A missing reply means the filler, which names NOP, hence the mismatch and the kNoData line;
    // a partial reply spoils one read and the next one is OK again.
    module.injectFault(Fault::Silence);
    EXPECT_EQ(read(reg::CHANNEL).first, "Register address mismatched");
    EXPECT_EQ(printed, std::string(ITLA::kNoData) + "\n");
    module.injectFault(Fault::PartialReply);
    EXPECT_EQ(read(reg::PWR).first, "Register address mismatched");
    EXPECT_EQ(read(reg::PWR).first, "OK");
}

TEST_F(ItlaOnSim, StrayBytesCostOneExchangeNotTheConnection) {
    ASSERT_EQ(connect(9600), "Connected");
    module.setRegister(reg::FPOWTH, 0x1234);
    // The two stray bytes are dropped before the next request, so none of the fifty reads and no
    // later automatic probe is affected.
    module.injectFault(Fault::ExtraBytes);  // a reply followed by two stray bytes
    EXPECT_EQ(read(reg::CHANNEL).first, "OK");
    for (int i = 0; i < 50; ++i) {
        auto [status, record] = read(reg::FPOWTH);
        ASSERT_EQ(status, "OK");
        ASSERT_EQ(record->data(), 0x1234u);
    }
    EXPECT_EQ(connect(std::nullopt), "Connected");
    EXPECT_EQ(printed, "");  // discarded silently without tracing

    // With a packet trace on, the discarded bytes are shown before the request they preceded.
    it.debugLevel(ITLA::DEBUG_PACKET_STRING);
    module.injectFault(Fault::ExtraBytes);
    // Consumes the reply and leaves the stray bytes waiting, so the next read, with a cleared
    // printed, shows their discard.
    read(reg::CHANNEL);
    printed.clear();
    EXPECT_EQ(read(reg::FPOWTH).second->data(), 0x1234u);
    EXPECT_NE(printed.find("\nDiscarded 2 stale bytes before the request: A5 5A\nHOST_BOUND_PACKET"), std::string::npos)
        << printed;
}

TEST_F(ItlaOnSim, ExchangesOfSeveralThreadsNeverInterleave) {
    ASSERT_EQ(connect(9600), "Connected");
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            // A distinct register per thread, so a reply belonging to another thread's exchange
            // shows as a wrong address or wrong data.
            const unsigned address = reg::FPOWTH + t;  // a plain stored register per thread
            for (unsigned i = 0; i < 40; ++i) {
                auto [status, record] = it.transact(std::make_shared<Register>(address, t * 1000 + i), true);
                if (status != "OK" || record->address() != address || record->data() != t * 1000 + i) ++mismatches;
                auto [s2, r2] = it.isLocked(1.0);
                if (!s2) ++mismatches;
                (void)r2;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(mismatches.load(), 0);
    // 4 threads x 40 rounds x 2 exchanges: each transact and each isLocked here costs exactly one
    // request.
    EXPECT_EQ(module.counters().requests, 4u * 40u * 2u);
}

TEST(ItlaLink, VanishedDeviceRaisesAndDisconnectStillWorks) {
    auto module = std::make_unique<sim::VirtualModule>();
    ::setenv("VALDANE_COM42", module->devicePath().c_str(), 1);
    ITLA it;
    ASSERT_EQ(it.connect(PortDesignation{42LL}, 9600).as<TupleValue>().items[1].as<std::string>(), "Connected");
    ASSERT_EQ(it.nop().first, "OK");
    // Destroying the module closes the far end: the next NOP raises SerialError, disconnect still
    // works, and after it the link is closed and throws UsageError.
    module.reset();  // the device goes away: its other end is closed
    EXPECT_THROW(it.nop(), SerialError);
    EXPECT_NO_THROW(it.disconnect());
    EXPECT_FALSE(it.isOpen());
    EXPECT_THROW(it.nop(), UsageError);
}
