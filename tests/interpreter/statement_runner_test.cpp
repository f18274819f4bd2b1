// The interpreter thread: statements run off the caller's thread, report how they ended, and one
// interrupt ends a running statement wherever it is with one KeyboardInterrupt.
#include <gtest/gtest.h>
#include <poll.h>

#include <pybind11/embed.h>

#include <future>
#include <optional>
#include <random>
#include <thread>

#include "base/wait_cancel.h"
#include "interpreter/figure_backend.h"
#include "interpreter/program_module.h"
#include "interpreter/statement_runner.h"
#include "interpreter_environment.h"

namespace valdane::interpreter_test {
namespace {

using interpreter::StatementRunner;

// A runner on the console interpreter; input() reads lines that the test hands over, and waits
// for them as the console's window does: until a line comes or the interrupt ends the wait.
class Runner : public ::testing::Test {
protected:
    void SetUp() override {
        recorder().take();
        runner_ = std::make_unique<StatementRunner>(consoleInterpreter());
        interpreter::setLineReader([this]() -> std::optional<std::string> {
            WaitCancel& token = runner_->waitToken();
            pollfd fds[2] = {{lines_.fd(), POLLIN, 0}, {token.fd(), POLLIN, 0}};
            for (;;) {
                if (::poll(fds, 2, 30000) <= 0) return std::nullopt;
                if (fds[0].revents) return "typed line";
                if (fds[1].revents && token.takeWake()) return std::nullopt;
            }
        });
    }
    void TearDown() override {
        interpreter::setLineReader({});
        runner_.reset();
    }

    // Queues the line and returns what its run gives.
    std::future<StatementRunner::Result> start(const std::string& line) {
        auto done = std::make_shared<std::promise<StatementRunner::Result>>();
        std::future<StatementRunner::Result> result = done->get_future();
        runner_->push(line, [done](const StatementRunner::Result& r) { done->set_value(r); });
        return result;
    }
    std::optional<StatementRunner::Result> run(const std::string& line) {
        std::future<StatementRunner::Result> result = start(line);
        if (result.wait_for(std::chrono::seconds(30)) != std::future_status::ready) return std::nullopt;
        return result.get();
    }

    std::unique_ptr<StatementRunner> runner_;
    WaitCancel lines_;  // cancelled: a line was typed
};

TEST_F(Runner, StatementsReportValuesFailuresBlocksPromptsAndExit) {
    struct Case {
        std::vector<const char*> lines;  // pushed one after the other
        const char* shown;               // what the last one writes (both streams)
        bool more = false, exit = false;
        int status = 0;
    };
    const Case cases[] = {
        {{"6 * 7"}, "42\n"},
        {{"print('out'); import sys; _ = sys.stderr.write('err\\n')"}, "out\nerr\n"},
        {{"1/0"}, "ZeroDivisionError: division by zero\n"},
        {{"1 +* 2"}, "SyntaxError: invalid syntax\n"},
        {{"for k in range(2):"}, "", true},
        {{"for k in range(2):", "    print(k)", ""}, "0\n1\n"},
        {{"exit(3)"}, "", false, true, 3},
        {{"exit()"}, "", false, true, 0},
    };
    for (const Case& c : cases) {
        std::optional<StatementRunner::Result> result;
        for (const char* line : c.lines) result = run(line);
        ASSERT_TRUE(result) << c.lines.front();
        const std::string shown = recorder().take();
        EXPECT_TRUE(shown.ends_with(c.shown)) << c.lines.front() << ": " << shown;
        EXPECT_EQ(result->outcome.more, c.more) << c.lines.front();
        // The user's own failures are reported by the interpreter, not as faults of the console.
        EXPECT_FALSE(result->outcome.raised) << c.lines.front();
        EXPECT_EQ(result->outcome.exit, c.exit) << c.lines.front();
        if (c.exit) {
            EXPECT_EQ(result->outcome.exitStatus, c.status) << c.lines.front();
        }
        if (c.more) consoleInterpreter().resetBuffer();
    }
    // The prompts are read after each statement, as the statement left them.
    ASSERT_TRUE(run("import sys; sys.ps1 = 'L> '"));
    const std::optional<StatementRunner::Result> changed = run("pass");
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->primaryPrompt, "L> ");
    ASSERT_TRUE(run("sys.ps1 = '>>> '"));
}

TEST_F(Runner, OneInterruptEndsASleepALoopOrAnInputWaitWithOneKeyboardInterrupt) {
    const char* statements[] = {
        "import time; print('under way'); time.sleep(600)",
        "print('under way'); [0 for _ in iter(int, 1)]",  // pure Python, endless
        "print('under way'); input('? ')",
    };
    for (const char* statement : statements) {
        std::future<StatementRunner::Result> result = start(statement);
        ASSERT_TRUE(recorder().waitFor("under way\n")) << statement;
        EXPECT_TRUE(runner_->busy());
        EXPECT_TRUE(runner_->interrupt());
        ASSERT_EQ(result.wait_for(std::chrono::seconds(30)), std::future_status::ready) << statement;
        EXPECT_FALSE(result.get().outcome.raised);
        const std::string shown = recorder().take();
        EXPECT_TRUE(shown.ends_with("KeyboardInterrupt\n")) << shown;
        EXPECT_EQ(shown.find("KeyboardInterrupt"), shown.rfind("KeyboardInterrupt")) << "one interrupt: " << shown;
        // Nothing of the interrupt is left for the next statement.
        const std::optional<StatementRunner::Result> next = run("'next'");
        ASSERT_TRUE(next);
        EXPECT_FALSE(next->outcome.raised);
        EXPECT_EQ(recorder().take(), "'next'\n");
    }
}

TEST_F(Runner, InputReadsALineAndAnIdleInterruptDoesNothing) {
    std::future<StatementRunner::Result> result = start("answer = input('? ')");
    ASSERT_TRUE(recorder().waitFor("? "));
    lines_.cancel();
    ASSERT_EQ(result.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_FALSE(result.get().outcome.raised);
    lines_.reset();
    recorder().take();
    EXPECT_FALSE(runner_->interrupt()) << "nothing runs";
    ASSERT_TRUE(run("answer"));
    EXPECT_EQ(recorder().take(), "'typed line'\n");
}

// A figure of the console's backend (without windows, as in valdane-run) in the console
// namespace, and loops that take its render lock without end.
void setUpFigureLoops() {
    pybind11::gil_scoped_acquire gil;
    interpreter::installHeadlessFigureDefault();
    pybind11::exec(R"(
import matplotlib
matplotlib.use("module://valdane_plot_backend")
import matplotlib.pyplot as plt
from matplotlib.backends.backend_agg import RendererAgg
import threading, time
fig, ax = plt.subplots(figsize=(2, 1.5), dpi=40)
line, = ax.plot(range(5))
lock = fig.canvas._render_lock

def spin_lock():
    print("under way")
    while True:
        with lock:
            with lock:
                pass

def spin_draw():
    print("under way")
    k = 0
    while True:
        k += 1
        line.set_ydata([(k + i) % 5 for i in range(5)])
        fig.canvas.draw()

# Another thread that draws the figure now and then, as the render thread does: the statement
# then often waits for the lock when the interrupt comes.
contending = False

def contend():
    while contending:
        try:
            fig.canvas.draw()
        except Exception:
            pass
        time.sleep(0.002)
)",
                   pybind11::module_::import("__main__").attr("console_namespace"));
}

// The interrupt comes as an asynchronous KeyboardInterrupt, between any two Python instructions;
// wherever it lands, neither the figure's render lock nor Agg's lock stays held by the
// statement's thread (the render thread would wait for it for ever). Many interrupts at spread
// moments, in a loop that does nothing but take the lock and in one that draws, while another
// thread draws the same figure now and then, so that many of them come while the statement
// waits for the lock.
TEST_F(Runner, AnInterruptNeverLeavesAFiguresRenderLockHeld) {
    setUpFigureLoops();
    std::mt19937 random(7);
    struct Case {
        const char* loop;
        int interrupts;
        int spreadUs;  // the interrupt comes between 0 and this long after the loop started
    };
    ASSERT_TRUE(run("contending = True; contender = threading.Thread(target=contend); contender.start()"));
    for (const Case& c : {Case{"spin_lock()", 150, 3000}, Case{"spin_draw()", 60, 30000}}) {
        int clean = 0;
        for (int n = 0; n < c.interrupts; ++n) {
            std::future<StatementRunner::Result> result = start(c.loop);
            ASSERT_TRUE(recorder().waitFor("under way\n")) << c.loop;
            std::this_thread::sleep_for(std::chrono::microseconds(random() % c.spreadUs));
            EXPECT_TRUE(runner_->interrupt());
            ASSERT_EQ(result.wait_for(std::chrono::seconds(30)), std::future_status::ready) << c.loop;
            EXPECT_TRUE(recorder().take().ends_with("KeyboardInterrupt\n")) << c.loop;
            ASSERT_TRUE(run("lock.owned() or RendererAgg.lock._is_owned()"));
            const std::string held = recorder().take();
            EXPECT_EQ(held, "False\n") << c.loop << ", interrupt " << n + 1;
            if (held != "False\n") break;
            ++clean;
        }
        EXPECT_EQ(clean, c.interrupts) << c.loop;
    }
    ASSERT_TRUE(run("contending = False; contender.join(30); contender.is_alive() or lock.locked()"));
    EXPECT_EQ(recorder().take(), "False\n");
}

// A statement that waits for the render lock while another thread renders ends at once on
// Ctrl+C; the lock is recursive for its holder and refuses a release by another thread.
TEST_F(Runner, AWaitForTheRenderLockEndsOnInterrupt) {
    setUpFigureLoops();
    ASSERT_TRUE(run("import threading; taken, done = threading.Event(), threading.Event()\n"));
    ASSERT_TRUE(run("def hold():\n"
                    "    with lock:\n"
                    "        with lock:\n"
                    "            taken.set(); done.wait(60)\n"));
    ASSERT_TRUE(run(""));
    ASSERT_TRUE(run("holder = threading.Thread(target=hold); holder.start(); taken.wait(30)"));
    recorder().take();
    ASSERT_TRUE(run("try:\n"
                    "    lock.__exit__(None, None, None)\n"
                    "except ValueError as error:\n"
                    "    print(error)\n"));
    ASSERT_TRUE(run(""));
    EXPECT_EQ(recorder().take(), "the render lock is not held by this thread\n");

    std::future<StatementRunner::Result> result = start("print('under way'); fig.canvas.draw()");
    ASSERT_TRUE(recorder().waitFor("under way\n"));
    EXPECT_NE(result.wait_for(std::chrono::milliseconds(50)), std::future_status::ready) << "it waits for the lock";
    EXPECT_TRUE(runner_->interrupt());
    ASSERT_EQ(result.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_TRUE(recorder().take().ends_with("KeyboardInterrupt\n"));
    ASSERT_TRUE(run("done.set(); holder.join(30); lock.locked()"));
    EXPECT_EQ(recorder().take(), "False\n");
    // Free again: the statement draws.
    ASSERT_TRUE(run("fig.canvas.draw(); lock.locked()"));
    EXPECT_EQ(recorder().take(), "False\n");
}

}  // namespace
}  // namespace valdane::interpreter_test
