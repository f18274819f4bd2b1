// Output routing: captures take their own thread's writes only, and a full destination makes the
// console's streams wait, without the GIL, until it has room or an interrupt ends the wait.
#include <gtest/gtest.h>
#include <pybind11/embed.h>
#include <poll.h>

#include <atomic>
#include <future>
#include <thread>

#include "base/wait_cancel.h"
#include "interpreter/statement_runner.h"
#include "interpreter_environment.h"

namespace valdane::interpreter_test {
namespace {

using interpreter::OutputRouting;
using interpreter::Stream;

TEST(OutputRouting, CapturesTakeTheirThreadsWritesAndNest) {
    recorder().take();
    std::string outer, inner;
    {
        OutputRouting::Capture first(Stream::Out, [&](std::string_view t) { outer += t; });
        OutputRouting::instance().write(Stream::Out, "a");
        {
            OutputRouting::Capture second(Stream::Out, [&](std::string_view t) { inner += t; });
            OutputRouting::instance().write(Stream::Out, "b");
            OutputRouting::instance().write(Stream::Err, "error ");  // not captured
            std::thread([] { OutputRouting::instance().write(Stream::Out, "other thread"); }).join();
        }
        OutputRouting::instance().write(Stream::Out, "c");
    }
    OutputRouting::instance().write(Stream::Out, " after");
    EXPECT_EQ(outer, "ac");
    EXPECT_EQ(inner, "b");
    EXPECT_EQ(recorder().take(), "error other thread after");
}

// A destination that is full until the test opens it.
class Gate : public interpreter::OutputDestination {
public:
    void write(Stream, std::string_view text) override {
        std::lock_guard lock(mutex_);
        text_.append(text);
    }
    bool full() const override { return !room_.pending(); }
    bool waitForRoom(WaitCancel* token) override {
        waiting_ = true;
        pollfd fds[2] = {{room_.fd(), POLLIN, 0}, {token ? token->fd() : -1, POLLIN, 0}};
        while (full()) {
            if (::poll(fds, token ? 2 : 1, 1000) <= 0) continue;
            if (token && (fds[1].revents & POLLIN) && token->takeWake()) return false;
        }
        return true;
    }
    void open() { room_.cancel(); }
    bool waiting() const { return waiting_.load(); }
    std::string text() {
        std::lock_guard lock(mutex_);
        return text_;
    }

private:
    WaitCancel room_;  // pending: there is room
    std::atomic<bool> waiting_{false};
    std::mutex mutex_;
    std::string text_;
};

TEST(OutputRouting, AWriterWaitsForRoomAndAnInterruptEndsTheWait) {
    // Destinations live until the process ends.
    static Gate& gate = *new Gate();
    interpreter::StatementRunner runner(consoleInterpreter());
    OutputRouting::instance().setDefault(&gate);
    // Whatever happens, the gate opens and the recorder is back before the runner ends.
    struct Restore {
        ~Restore() {
            gate.open();
            OutputRouting::instance().setDefault(&recorder());
        }
    } restore;
    auto done = std::make_shared<std::promise<interpreter::StatementRunner::Result>>();
    std::future<interpreter::StatementRunner::Result> result = done->get_future();
    runner.push("print('held back')", [done](const interpreter::StatementRunner::Result& r) { done->set_value(r); });
    // The statement waits for room; meanwhile Python runs elsewhere (no GIL is held).
    ASSERT_TRUE(waitUntil([] { return gate.waiting(); }));
    {
        pybind11::gil_scoped_acquire gil;
        EXPECT_EQ(pybind11::eval("6 * 7").cast<int>(), 42);
    }
    EXPECT_TRUE(runner.busy());
    EXPECT_TRUE(runner.interrupt());
    // The report of the interrupt needs room too.
    gate.open();
    ASSERT_EQ(result.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_FALSE(result.get().outcome.exit);
    EXPECT_EQ(gate.text().find("held back"), std::string::npos) << gate.text();
    EXPECT_NE(gate.text().find("KeyboardInterrupt"), std::string::npos) << gate.text();
}

}  // namespace
}  // namespace valdane::interpreter_test
