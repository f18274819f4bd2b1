// The window's output queue without a window: a view that runs posted work when the test says
// so. Writers on other threads queue and post one flush at a time, a full queue makes them wait
// until the view's thread takes it or their token ends the wait, and a view that goes releases
// them and hands what was left to the process's own streams.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "base/wait_cancel.h"
#include "interpreter/window_output.h"
#include "interpreter_environment.h"

namespace valdane::interpreter_test {
namespace {

using interpreter::OutputChunk;
using interpreter::OutputRouting;
using interpreter::Stream;
using interpreter::WindowOutput;

class FakeView : public interpreter::OutputView {
public:
    void showOutput(std::vector<OutputChunk>& chunks) override {
        for (OutputChunk& chunk : chunks) shown += (chunk.stream == Stream::Err ? "!" : "") + chunk.text;
    }
    void flushAfter(std::chrono::milliseconds) override {}
    void post(std::function<void()> work) override {
        std::lock_guard lock(mutex_);
        posted_.push_back(std::move(work));
    }
    // Runs what other threads posted, as the window's event loop would.
    std::size_t runPosted() {
        std::vector<std::function<void()>> work;
        {
            std::lock_guard lock(mutex_);
            work.swap(posted_);
        }
        for (auto& job : work) job();
        return work.size();
    }
    std::string shown;

private:
    std::mutex mutex_;
    std::vector<std::function<void()>> posted_;
};

// The view attached for one test; the recorder is the process's destination again afterwards.
class WindowOutputTest : public ::testing::Test {
protected:
    void SetUp() override {
        recorder().take();
        WindowOutput::instance().attach(&view);
    }
    void TearDown() override {
        WindowOutput::instance().detach(&view);
        OutputRouting::instance().setDefault(&recorder());
    }
    FakeView view;
};

TEST_F(WindowOutputTest, WritesOfOtherThreadsPostOneFlushAndKeepTheirOrder) {
    std::thread([] {
        OutputRouting::instance().write(Stream::Out, "a");
        OutputRouting::instance().write(Stream::Out, "b");
        OutputRouting::instance().write(Stream::Err, "c");
        OutputRouting::instance().write(Stream::Out, "d");
    }).join();
    EXPECT_EQ(view.runPosted(), 1u);
    EXPECT_EQ(view.shown, "ab!cd");
    EXPECT_EQ(WindowOutput::instance().queuedBytes(), 0u);
    EXPECT_EQ(recorder().take(), "");
}

TEST_F(WindowOutputTest, AFullQueueHoldsWritersUntilTheViewTakesItOrTheirTokenEnds) {
    const std::string block(WindowOutput::kQueueLimit, 'x');
    auto& routing = OutputRouting::instance();
    std::promise<bool> waited;
    WaitCancel token;
    std::thread writer([&] {
        routing.write(Stream::Out, block);
        waited.set_value(routing.mustWait(Stream::Out) && routing.waitForRoom(&token));
    });
    auto result = waited.get_future();
    EXPECT_EQ(result.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    // The view's own thread never waits, full or not.
    EXPECT_TRUE(routing.waitForRoom(nullptr));
    WindowOutput::instance().flush();
    EXPECT_TRUE(result.get());
    writer.join();
    EXPECT_EQ(view.shown.size(), block.size());

    routing.write(Stream::Out, block);
    std::thread cancelled([&] { EXPECT_FALSE(routing.waitForRoom(&token)); });
    token.cancel();
    cancelled.join();
    EXPECT_EQ(WindowOutput::instance().queuedBytes(), block.size());
    WindowOutput::instance().flush();
}

TEST_F(WindowOutputTest, AViewThatGoesReleasesWritersAndLeavesItsQueueToTheProcess) {
    // The process's standard output is a file for the while.
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    std::fflush(stdout);
    const int saved = ::dup(STDOUT_FILENO);
    ::dup2(::fileno(file), STDOUT_FILENO);
    OutputRouting::instance().write(Stream::Out, std::string(WindowOutput::kQueueLimit, 'y') + "end");
    std::thread writer([] { EXPECT_TRUE(OutputRouting::instance().waitForRoom(nullptr)); });
    WindowOutput::instance().detach(&view);
    writer.join();
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    std::string left(WindowOutput::kQueueLimit + 16, '\0');
    std::rewind(file);
    left.resize(std::fread(left.data(), 1, left.size(), file));
    std::fclose(file);
    EXPECT_EQ(left.size(), WindowOutput::kQueueLimit + 3);
    EXPECT_EQ(left.substr(left.size() - 3), "end");
    EXPECT_EQ(view.shown, "");
}

}  // namespace
}  // namespace valdane::interpreter_test
