// A monitor sampling the virtual module: values as the commands give them, failed reads, sharing
// the link with another thread's commands, the end of the link, and a list that does not fit its
// columns.
#include <gtest/gtest.h>

#include <memory>

#include "base/errors.h"
#include "command_sim_fixture.h"
#include "eventually.h"
#include "tools/monitor.h"
#include "tools/quantities.h"

namespace valdane::testing {
namespace {

class MonitorOnSim : public CommandsOnSim {
protected:
    // The pointer aliases the fixture's context with a deleter that does nothing, so a monitor
    // uses it without owning it; every monitor must be gone before the fixture is.
    std::shared_ptr<CommandContext> link() {
        return std::shared_ptr<CommandContext>(&it, [](CommandContext*) {});
    }
    std::unique_ptr<Monitor> start(std::vector<std::string> names, double period = 0) {
        MonitorOptions options;
        options.quantities = std::move(names);
        options.period = period;
        // The callback may run on the monitor's thread, so printed is appended to under
        // printed_mutex, the same mutex printedText reads it under.
        return std::make_unique<Monitor>(link(), options, [this](const std::string& s) {
            std::lock_guard g(printed_mutex);
            printed += s;
        });
    }
    std::string printedText() {
        std::lock_guard g(printed_mutex);
        return printed;
    }
    // An unknown name records a test failure and returns 0 so the test can go on.
    static std::size_t columnOf(const Monitor& m, const std::string& name) {
        for (std::size_t i = 0; i < m.columns().size(); ++i)
            if (m.columns()[i].name == name) return i;
        ADD_FAILURE() << "no column " << name;
        return 0;
    }
};

TEST_F(MonitorOnSim, ValuesAreTheCommandsInEngineeringUnits) {
    module.setRegister(reg::CTEMP, 0xF63C);  // -25.00 °C
    auto m = start({"oop", "ctemp", "lf", "currents", "statusW"});
    ASSERT_TRUE(eventually([&] { return m->samples() >= 2; }));
    m->stop();
    const Sample last = m->history().back();
    EXPECT_EQ(last.status, "");
    EXPECT_DOUBLE_EQ(*last.values[columnOf(*m, "oop")], intOf(run("oop")) / 100.0);
    // 0xF63C read as a signed 16-bit word is -2500, in hundredths -25.0; likewise oop is divided
    // by 100, each currents word by 10 into columns currents_1, currents_2 and on, and statusW_XEL
    // is bit 7 of statusW.
    EXPECT_DOUBLE_EQ(*last.values[columnOf(*m, "ctemp")], -25.0);
    EXPECT_DOUBLE_EQ(*last.values[columnOf(*m, "lf")], realOf(run("lf")));
    const Value currents = run("currents");
    const auto& words = valueOf(currents).as<TupleValue>().items.at(1).as<ListValue>().items;
    ASSERT_FALSE(words.empty());
    for (std::size_t i = 0; i < words.size(); ++i)
        EXPECT_DOUBLE_EQ(*last.values[columnOf(*m, "currents_" + std::to_string(i + 1))], words[i].as<long long>() / 10.0);
    const unsigned statusw = registerOf(run("statusW"))->data();
    EXPECT_EQ(*last.values[columnOf(*m, "statusW_XEL")], (statusw >> 7) & 1);
}

TEST_F(MonitorOnSim, AFailedReadLeavesAnEmptyCellAndSaysWhy) {
    // With OOP answering XE, the ctemp cell keeps its value, the oop cell stays empty, the status
    // names the quantity and the reply, and the monitor is Stopped afterwards.
    module.setRegisterStatus(reg::OOP, ReplyStatus::XE);
    auto m = start({"ctemp", "oop"});
    ASSERT_TRUE(eventually([&] { return m->samples() >= 2; }));
    m->stop();
    const Sample last = m->history().back();
    EXPECT_TRUE(last.values[0].has_value());
    EXPECT_FALSE(last.values[1].has_value());
    EXPECT_EQ(last.status, "oop: XE");
    EXPECT_EQ(m->state(), Monitor::State::Stopped);
}

// The monitor takes a list's number of columns from the module once; a later read that answers
// another number of values fills the columns that fit and says that the list did not fit.
TEST_F(MonitorOnSim, AListOfAnotherLengthThanItsColumnsIsAnError) {
    const Quantity& currents = *findQuantity("currents");
    const auto words = valueOf(run("currents")).as<TupleValue>().items.at(1).as<ListValue>().items;
    ASSERT_EQ(words.size(), 3u);  // the virtual module's list
    const struct {
        std::size_t columns;
        const char* error;
    } cases[] = {
        {3, ""},
        {2, "currents: 3 values instead of 2"},
        {4, "currents: 3 values instead of 4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.columns);
        // The reading always holds exactly columns values: the module's three words fill those
        // that fit, the rest stay empty, and differing counts give an error naming both, as in 3
        // against 2.
        const QuantityReading reading = readQuantity(it, currents, c.columns);
        EXPECT_EQ(reading.error, c.error);
        ASSERT_EQ(reading.values.size(), c.columns);
        for (std::size_t i = 0; i < c.columns; ++i) {
            if (i < words.size()) EXPECT_EQ(reading.values[i], words[i].as<long long>() / 10.0);
            else EXPECT_FALSE(reading.values[i].has_value());
        }
    }
}

TEST_F(MonitorOnSim, ACommandOfAnotherThreadWaitsAtMostOneMonitorExchange) {
    auto m = start({"oop"});
    // Three exchanges first, so the monitor is sampling steadily before the commands compete with
    // it for the link.
    ASSERT_TRUE(eventually([&] { return m->exchanges() >= 3; }));
    const std::uint64_t before = m->exchanges();
    std::uint64_t longest = 0;
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(statusOf(run("age")), "OK");
        // The lock's count is read after each command; across 40 commands none may have waited
        // behind more than one monitor exchange.
        longest = std::max(longest, FairLinkLock::lastWaitExchanges());
    }
    EXPECT_LE(longest, 1u);
    EXPECT_GT(m->exchanges(), before);  // the monitor sampled all along
    m->stop();
}

TEST_F(MonitorOnSim, DisconnectStopsItWithOneLine) {
    // A period of 0.001 s keeps the monitor exchanging when disconnect comes; it stops on its own,
    // prints one line, and leaves the running list.
    auto m = start({"oop"}, 0.001);
    ASSERT_TRUE(eventually([&] { return m->samples() >= 1; }));
    it.disconnect();
    ASSERT_TRUE(eventually([&] { return m->state() == Monitor::State::Stopped; }));
    EXPECT_EQ(m->statusText(), "stopped: the link was closed");
    EXPECT_EQ(printedText(), "Monitor stopped: the link was closed (disconnect).\n");
    EXPECT_TRUE(runningMonitors().empty());
    // A status display that follows this monitor still finds it, stopped and why, while it exists.
    const std::optional<MonitorSummary> found = findMonitor(m->id());
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->state, Monitor::State::Stopped);
    EXPECT_EQ(found->status, "stopped: the link was closed");
    EXPECT_EQ(found->samples, m->samples());
    const std::uint64_t id = m->id();
    EXPECT_EQ(newestMonitorId(), id);
    // Destroying the monitor removes it from what findMonitor finds.
    m.reset();
    EXPECT_FALSE(findMonitor(id).has_value());
}

TEST_F(MonitorOnSim, EachMonitorHasAnIdOfItsOwnAndOneThatCannotStartHasNone) {
    // Ids follow in start order, one above the newest; a start on a closed link throws UsageError
    // and takes no id, so the newest stays at before + 2.
    const std::uint64_t before = newestMonitorId();
    auto first = start({"oop"}, 0.05);
    auto second = start({"ctemp"}, 0.05);
    EXPECT_EQ(first->id(), before + 1);
    EXPECT_EQ(second->id(), before + 2);
    EXPECT_EQ(findMonitor(second->id())->quantities, std::vector<std::string>{"ctemp"});
    EXPECT_EQ(findMonitor(first->id())->state, Monitor::State::Running);
    it.disconnect();
    EXPECT_THROW(start({"oop"}), UsageError);
    EXPECT_EQ(newestMonitorId(), before + 2);
}

}  // namespace
}  // namespace valdane::testing
