#pragma once
// Runs commands of the command table on a command object connected to a virtual module over a
// real pseudo-terminal, and reads back the request frames that reached the module. The command
// object uses short link timings (see shortTimings), so that a missing reply costs little.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <mutex>
#include <initializer_list>
#include <ostream>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "commands/command_table.h"
#include "link/frame_codec.h"
#include "link/itla.h"
#include "register_model/catalogue.h"
#include "sim/virtual_module.h"
#include "test_timings.h"
#include "unread_bytes.h"

namespace valdane::testing {

// One request frame as the module heard it.
struct Frame {
    bool write = false;
    unsigned address = 0;
    unsigned data = 0;
    bool operator==(const Frame&) const = default;
};
inline Frame R(unsigned address, unsigned data = 0) { return {false, address, data}; }
inline Frame W(unsigned address, unsigned data) { return {true, address, data}; }
inline void PrintTo(const Frame& f, std::ostream* os) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%s 0x%02X 0x%04X", f.write ? "W" : "R", f.address, f.data);
    *os << buf;
}

inline const std::string& statusOf(const Value& result) { return result.as<TupleValue>().items.at(0).as<std::string>(); }
inline const Value& valueOf(const Value& result) { return result.as<TupleValue>().items.at(1); }
inline long long intOf(const Value& result) { return valueOf(result).as<long long>(); }
inline double realOf(const Value& result) { return valueOf(result).as<double>(); }
inline const RegisterPtr& registerOf(const Value& result) { return valueOf(result).as<RegisterPtr>(); }

// A forced reply of the virtual module (see sim::ForcedReply for the meaning of each part).
inline sim::ForcedReply reply(std::uint8_t address, ReplyStatus status, std::optional<std::uint16_t> data = std::nullopt,
                              unsigned skip = 0, unsigned times = 1, bool process = false) {
    sim::ForcedReply f;
    f.address = address;
    f.status = status;
    f.data = data;
    f.skip = skip;
    f.times = times;
    f.process = process;
    return f;
}

// Another thread that reads PWR over the same command object again and again, from its first
// completed exchange (the constructor waits for it) until destruction.
class BackgroundReads {
public:
    explicit BackgroundReads(ITLA& it) {
        std::promise<void> started;
        std::future<void> first = started.get_future();
        thread_ = std::thread([this, &it, started = std::move(started)]() mutable {
            it.transact(std::make_shared<Register>(reg::PWR), false);
            started.set_value();
            while (!done_) {
                it.transact(std::make_shared<Register>(reg::PWR), false);
                std::this_thread::yield();
            }
        });
        first.wait();
    }
    ~BackgroundReads() {
        done_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// A value as a command gave it beside the expected one: reals compared as doubles.
inline void expectSame(const Value& got, const Value& want) {
    if (want.is<double>()) EXPECT_DOUBLE_EQ(got.as<double>(), want.as<double>());
    else if (want.is<long long>()) EXPECT_EQ(got.as<long long>(), want.as<long long>());
    else if (want.isNone()) EXPECT_TRUE(got.isNone());
    else FAIL() << "no comparison for this kind of value";
}

// The request frames of a table row: one frame, or a braced list of them.
struct Frames {
    Frames(Frame one) : list{one} {}  // NOLINT: rows name a single frame bare
    Frames(std::initializer_list<Frame> frames) : list(frames) {}
    std::vector<Frame> list;
};

// One row of a family's table: the command answers "OK" with `value`, after exactly `frames`.
struct FamilyCase {
    const char* name;
    std::vector<Value> args;
    Frames frames;
    Value value;
};

class CommandsOnSim : public ::testing::Test {
protected:
    static constexpr long long kCom = 51;

    explicit CommandsOnSim(sim::Options options = {}) : module(std::move(options)) {
        ::setenv("VALDANE_COM51", module.devicePath().c_str(), 1);
        it.setTimings(shortTimings());
    }
    // Connected at the module's rate before each test.
    void SetUp() override { ASSERT_EQ(connect(module.baud()), "Connected"); }

    // Connects to the module's port at a rate, or finding the rate; the reply's text.
    std::string connect(std::optional<unsigned long long> baud) {
        return valueOf(it.connect(PortDesignation{kCom}, baud)).as<std::string>();
    }
    TransactionResult read(unsigned address) { return it.transact(std::make_shared<Register>(address), false); }

    Value run(const std::string& name, std::vector<Value> args = {}) {
        const CommandSpec* spec = findCommand(name);
        if (!spec) ADD_FAILURE() << "no command " << name;
        return runCommand(it, *spec, std::move(args));
    }

    // Runs the rows of a family's table in order (a row may see what an earlier one set).
    void runCases(std::span<const FamilyCase> cases) {
        for (const FamilyCase& c : cases) {
            SCOPED_TRACE(c.name);
            const Value r = run(c.name, c.args);
            EXPECT_EQ(statusOf(r), "OK");
            expectSame(valueOf(r), c.value);
            EXPECT_EQ(sent(), c.frames.list);
        }
    }

    // Waits until at least `count` bytes wait unread on the link's port (false after a generous bound).
    bool waitForUnreadBytes(std::size_t count) { return valdane::testing::waitForUnreadBytes(it, linkPort, count); }

    // The frames the module received since the last call, oldest first.
    std::vector<Frame> sent() {
        std::vector<Frame> out;
        for (const Bytes& b : module.requests()) {
            const RequestFrame f = decodeRequest(b);
            out.push_back({f.write, f.address, f.data});
        }
        module.clearLog();
        return out;
    }

    sim::VirtualModule module;
    std::mutex printed_mutex;
    std::string printed;
    SerialPort* linkPort = nullptr;  // the port the link opened last (owned by `it`)
    CommandContext it{[this](const std::string& s) {
                          std::lock_guard g(printed_mutex);
                          printed += s;
                      },
                      [this](const std::string& device, unsigned baud, std::chrono::milliseconds timeout) {
                          auto opened = openSerialPort(device, baud, timeout);
                          linkPort = opened.get();
                          return opened;
                      }};
};

}  // namespace valdane::testing
