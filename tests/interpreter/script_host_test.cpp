// Script segments in the console namespace, without a window: what a segment prints reaches the
// script output as it is printed, and a failing segment's report names the file, the line in it
// and the segment.
#include <gtest/gtest.h>

#include <future>
#include <mutex>

#include "interpreter/script_host.h"
#include "interpreter_environment.h"
#include "temp_folder.h"

namespace valdane::interpreter_test {
namespace {

// The Script Output window's side, recorded.
class RecordedOutput : public scripting::ScriptOutput {
public:
    // Nothing is shown; tests read text() instead.
    void show() override {}
    // The segment's thread appends while the test thread reads text(), hence the mutex on both.
    void append(const std::string& text) override {
        std::lock_guard lock(mutex_);
        text_ += text;
    }
    // Returns 1, 2, 3, ... in turn, one number for each call.
    long takeLineNumber() override { return next_++; }
    std::string text() {
        std::lock_guard lock(mutex_);
        return text_;
    }

private:
    std::mutex mutex_;
    std::string text_;
    long next_ = 1;
};

// Each test gets a new folder and output, but all of them share the one console interpreter, so
// names set by earlier tests stay in the namespace.
class ScriptHostTest : public ::testing::Test {
protected:
    // Drops console output left by earlier tests, so each test's take() holds only its own output.
    void SetUp() override { recorder().take(); }

    // Starts the file's script and runs its segments one after the other (no pause between).
    void runScript(const std::string& name, const std::string& text) {
        const std::string path = write(name, text);
        EXPECT_TRUE(host_.runner().script(path, false).starts_with("Starting Script"));
        // A tick runs at most one segment; a tick that runs none means the script has ended.
        while (host_.runner().tick().ranSegment) {
        }
    }
    std::string write(const std::string& name, const std::string& text) {
        folder_.write(name, text);
        return (folder_ / name).string();
    }

    testing::TempFolder folder_;
    std::shared_ptr<RecordedOutput> output_ = std::make_shared<RecordedOutput>();
    // output_ is declared first, so it is built before host_ receives it.
    interpreter::ScriptHost host_{sharedInterpreter(), output_};
};

TEST_F(ScriptHostTest, ErrorsNameTheFileTheLineAndTheSegmentAndASingleQuoteGetsAHint) {
    runScript("faults.txt", "x = 1\n\nfor i in range(2):\n    y = 1 / i\nprint('quoted')\nprint(\"after\")\n");
    const std::string path = (folder_ / "faults.txt").string();
    const std::string errors = recorder().take();
    // The line number is the line in faults.txt, not the line within the segment.
    const std::size_t division =
        errors.find("  File \"" + path + "\", line 4, in <segment 2>\n    y = 1 / i\n");
    EXPECT_NE(division, std::string::npos) << errors;
    // The search starts at the division frame, so the error must come after that frame.
    EXPECT_NE(errors.find("ZeroDivisionError: division by zero\n", division), std::string::npos) << errors;
    const std::size_t quote = errors.find("  File \"" + path + "\", line 5, in <segment 3>\n    print('quoted')\n");
    EXPECT_NE(quote, std::string::npos) << errors;
    // The search starts at segment 3's frame, which ties the hint to the single-quoted print.
    EXPECT_NE(errors.find("\nHint: a script segment runs inside exec('...'), so a single quote ends it early: "
                          "write strings in double quotes (\"text\").\n",
                          quote),
              std::string::npos)
        << errors;
    EXPECT_EQ(errors.find("<script>"), std::string::npos) << errors;
    // The script went on after its failures.
    EXPECT_NE(output_->text().find(":   after\n"), std::string::npos) << output_->text();
}

TEST_F(ScriptHostTest, PrintedLinesArriveWhileTheSegmentRuns) {
    consoleInterpreter().push("import threading; gate = threading.Event()");
    const std::string path = write("live.txt", "print(\"first\"); gate.wait(30); print(\"second\")\n");
    ASSERT_TRUE(host_.runner().script(path, false).starts_with("Starting Script"));
    // tick() runs on another thread because it blocks until the segment ends.
    std::future<scripting::TickResult> tick = std::async(std::launch::async, [this] { return host_.runner().tick(); });
    ASSERT_TRUE(waitUntil([this] { return output_->text().find(":   first\n") != std::string::npos; }))
        << output_->text();
    // The first line has arrived while "second" has not, which shows that output reaches the
    // script output while the segment is still running.
    EXPECT_EQ(output_->text().find("second"), std::string::npos) << "the segment is still waiting";
    // Event.wait releases the GIL, so this push can run while the segment waits.
    consoleInterpreter().push("gate.set()");
    ASSERT_EQ(tick.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_TRUE(tick.get().completed);
    EXPECT_NE(output_->text().find(":   second\n"), std::string::npos) << output_->text();
    // The segment's printing went to the script output only.
    EXPECT_EQ(recorder().take().find("first"), std::string::npos);
}

TEST_F(ScriptHostTest, ItScriptStartsHereAndConfigShowsTheState) {
    const std::string path = write("two.txt", "a = 1\n\nb = 2\n");
    consoleInterpreter().push("reply = it.script(" + std::string("'") + path + "')");
    // The path sits inside single quotes in the Python text, so a quote in it would end the
    // literal early.
    ASSERT_EQ(path.find('\''), std::string::npos);
    consoleInterpreter().push("import config; state = (reply, config.RunScript, config.ScriptFilecount)");
    recorder().take();
    consoleInterpreter().push("state");
    EXPECT_EQ(recorder().take(), "('Starting Script: 2 lines to be executed in 2 segments', True, 2)\n");
    while (host_.runner().tick().ranSegment) {
    }
    // Once the ticks are done, RunScript is False and both segments have run in the console
    // namespace, so a + b gives 3.
    consoleInterpreter().push("config.RunScript, a + b");
    EXPECT_EQ(recorder().take(), "(False, 3)\n");
}

}  // namespace
}  // namespace valdane::interpreter_test
