// The script runner without Python: script() over real files, ticks with a stand-in executor.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "base/errors.h"
#include "scripting/script_runner.h"
#include "scripting/script_tick.h"
#include "temp_folder.h"

namespace valdane::scripting {
namespace {

namespace fs = std::filesystem;

class RecordedOutput : public ScriptOutput {
public:
    void show() override { ++shows; }
    void append(const std::string& text) override { text_ += text; }
    // Post-increment returns the current number and leaves counter one higher, which is why
    // counter reads 5 after four printed lines.
    long takeLineNumber() override { return counter++; }
    std::string take() { return std::exchange(text_, {}); }

    int shows = 0;
    long counter = 1;

private:
    std::string text_;
};

// Fixture whose runner hands every segment to execute(). That records the segment's text and
// lines, runs `during` while the segment is still running, prints canned output and reports raise
// or exit.
class ScriptRunnerTest : public ::testing::Test {
protected:

    // Binary mode writes the bytes exactly as given, CR and non-UTF-8 bytes included. The
    // temporary stream closes at the end of the statement, before the runner reads the path.
    std::string file(const std::string& name, const std::string& text) {
        const fs::path path = dir_ / name;
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }

    // The executor prints what `printed` holds for the segment, and fails or exits on request.
    SegmentResult execute(const SegmentRun& run) {
        const std::string& segment = run.text;
        executed.push_back(segment);
        lines.push_back(run.lines);
        // Kept so that `during` can print through the running segment's own print function.
        print = run.print;
        // `during` runs before the canned output, so any script() or setRunScript() it calls
        // happens while the segment is still running.
        if (during) during();
        SegmentResult result;
        // Keys are segment texts as stored, where a line feed inside a block is a backslash
        // followed by n.
        if (auto it = printed.find(segment); it != printed.end()) run.print(it->second);
        // Any segment starting with "raise" counts as raised. Only "exit(3)" gives a non-zero
        // status; every other exit segment gives 0.
        result.raised = segment.starts_with("raise");
        if (segment.starts_with("exit")) {
            result.exit = true;
            result.exitStatus = segment == "exit(3)" ? 3 : 0;
        }
        return result;
    }

    valdane::testing::TempFolder folder_;
    // A reference into folder_, valid because folder_ is declared, and so built, before it.
    const fs::path& dir_ = folder_.path();
    RecordedOutput output;
    std::vector<std::string> executed;
    std::map<std::string, std::string> printed;
    std::vector<std::vector<SegmentLine>> lines;  // of each segment run
    std::function<void(std::string_view)> print;  // the running segment's standard output
    std::function<void()> during;
    // Declared last, so output and the recording members that execute() uses exist before the
    // runner does.
    ScriptRunner runner{output, [this](const SegmentRun& s) { return execute(s); }};
};

TEST_F(ScriptRunnerTest, WorkedExampleOneSegmentPerTick) {
    const std::string demo =
        file("demo.txt", "print(\"start\")\n\nfor i in range(2):\n    print(i)\nprint(\"end\")\n");
    printed = {{"print(\"start\")", "start\n"}, {"for i in range(2):\\n    print(i)", "0\n1\n"},
               {"print(\"end\")", "end\n"}};
    // Five lines, one of them blank, give four counted lines. The for line and its indented body
    // join into one segment, so there are three segments.
    EXPECT_EQ(runner.script(demo, false), "Starting Script: 4 lines to be executed in 3 segments");
    ScriptState state = runner.state();
    EXPECT_TRUE(state.RunScript);
    EXPECT_EQ(state.ScriptFilecount, 3);
    // The counter counts finished segments and is 0 before the first tick.
    EXPECT_EQ(state.ScriptFilecounter, 0);
    EXPECT_EQ(state.ScriptFilename, demo);

    EXPECT_TRUE(runner.tick().ranSegment);
    // The first tick also writes the starting banner. Each printed line gets the next number from
    // output, padded with three blanks.
    EXPECT_EQ(output.take(), "*** Starting Script " + demo + " ***\n*** Segment 1 / 3 ***\n1:   start\n");
    runner.tick();
    EXPECT_EQ(output.take(), "*** Segment 2 / 3 ***\n2:   0\n3:   1\n");
    const TickResult last = runner.tick();
    EXPECT_TRUE(last.completed);
    EXPECT_EQ(output.take(), "*** Segment 3 / 3 ***\n4:   end\n*** Completed Script " + demo + " ***\n\n");
    EXPECT_EQ(output.counter, 5);
    // show() is called once for each tick that ran a segment: three here.
    EXPECT_EQ(output.shows, 3);
    EXPECT_FALSE(runner.state().RunScript);

    // Idle ticks do nothing; a second script continues the numbering.
    EXPECT_FALSE(runner.tick().ranSegment);
    EXPECT_EQ(output.take(), "");
    // With echo on, each segment header also carries the segment text and a trailing blank.
    runner.script(demo, true);
    runner.tick();
    runner.tick();
    // Numbering goes on at 5 because the counter lives in the output object, not in the runner.
    EXPECT_EQ(output.take(), "*** Starting Script " + demo + " ***\n*** Segment 1 / 3 *** print(\"start\") \n5:   start\n"
                             "*** Segment 2 / 3 *** for i in range(2):\\n    print(i) \n6:   0\n7:   1\n");
}

TEST_F(ScriptRunnerTest, CapturedTextIsCutAtLineFeeds) {
    runner.script(file("s", "a\nb\n"), false);
    printed = {{"a", "x\n\n  \nno end"}, {"b", ""}};
    runner.tick();
    // "x\n\n  \nno end" yields only three numbered lines. The empty line is dropped, the two-blank
    // line is kept, and the unterminated tail is shown when the segment ends.
    EXPECT_EQ(output.take(), "*** Starting Script " + dir_.string() + "/s ***\n*** Segment 1 / 2 ***\n"
                             "1:   x\n2:     \n3:   no end\n");
    runner.tick();
    // A segment that prints nothing adds only its header line.
    EXPECT_EQ(output.take(), "*** Segment 2 / 2 ***\n*** Completed Script " + dir_.string() + "/s ***\n\n");
}

TEST_F(ScriptRunnerTest, UnreadableOrEmptyFilesChangeNothingButTheEchoSwitch) {
    runner.script(file("run", "a\nb\n"), false);
    runner.tick();
    const std::string notUtf8 = file("latin1", "print(\"caf\xE9\")\n");
    const std::string empty = file("empty", " \n\n");
    const std::string fifo = (dir_ / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);  // no writer: opening it would block
    const std::string large = file("large", "");
    // One byte over kMaxScriptBytes.
    fs::resize_file(large, ScriptRunner::kMaxScriptBytes + 1);
    const struct {
        std::string name;
        const char* reply;  // nothing: FileError
        std::string whyNot;
    } cases[] = {
        {(dir_ / "missing").string(), ScriptRunner::kCannotOpen, "No such file or directory"},
        {dir_.string(), ScriptRunner::kCannotOpen, "Is a directory"},
        {fifo, ScriptRunner::kCannotOpen, "Not a regular file (a FIFO)"},
        {"/dev/zero", ScriptRunner::kCannotOpen, "Not a regular file (a character device)"},
        {"/proc/self/mem", ScriptRunner::kCannotOpen, "Input/output error"},
        {notUtf8, ScriptRunner::kCannotOpen,
         "'utf-8' codec can't decode byte 0xe9 in position 10: invalid data"},
        {empty, ScriptRunner::kNothingToRun, ""},
        {large, nullptr, "Script file larger than 4 MiB"},
    };
    // Echo alternates across cases. Each refused call still sets the echo switch, but leaves the
    // running script's name, counter and run flag unchanged.
    bool echo = true;
    for (const auto& c : cases) {
        std::string whyNot;
        if (c.reply) {
            // The reason for a refusal goes to whyNot; an empty script is refused with an empty
            // reason.
            EXPECT_EQ(runner.script(c.name, echo, &whyNot), c.reply) << c.name;
            EXPECT_EQ(whyNot, c.whyNot) << c.name;
        } else {
            // An oversized file gets no reply string: script() throws FileError instead.
            try {
                runner.script(c.name, echo, &whyNot);
                ADD_FAILURE() << c.name;
            } catch (const FileError& error) {
                EXPECT_EQ(error.reason, c.whyNot);
            }
        }
        const ScriptState state = runner.state();
        EXPECT_EQ(state.EchoScript, echo);
        EXPECT_TRUE(state.RunScript);
        // Still 1, because the earlier tick finished segment 1 of "run".
        EXPECT_EQ(state.ScriptFilecounter, 1);
        EXPECT_EQ(state.ScriptFilename, dir_.string() + "/run");
        echo = !echo;
    }
    // A UTF-8 byte order mark is not part of the first line.
    EXPECT_EQ(runner.script(file("bom", "\xEF\xBB\xBFprint(1)\n"), false),
              "Starting Script: 1 lines to be executed in 1 segments");
    EXPECT_EQ(runner.state().ScriptFileList.front(), "print(1)");
}

TEST_F(ScriptRunnerTest, ANewScriptReplacesARunningOne) {
    const std::string first = file("first", "a\nb\nc\n");
    const std::string second = file("second", "x\ny\n");
    runner.script(first, false);
    runner.tick();
    output.take();
    runner.script(second, false);  // between two ticks
    runner.tick();
    // The drop line names the segment that would have come next (2 of 3) and the new script. The
    // new script's banner and first segment follow on the tick.
    EXPECT_EQ(output.take(), "*** Script " + first + " dropped before segment 2 / 3: " + second + " starts ***\n"
                             "*** Starting Script " + second + " ***\n*** Segment 1 / 2 ***\n");

    // A script started while a segment runs (by the segment itself, or at the prompt): the tick
    // advances only the script whose segment it ran, so the new one starts at its segment 1.
    runner.script(first, false);
    // The new script is started from inside first's running segment.
    during = [&] { runner.script(second, false); };
    runner.tick();
    during = nullptr;
    // Counter 0: that tick's advance went to first, the script it ran a segment of, so second has
    // finished none.
    EXPECT_EQ(runner.state().ScriptFilecounter, 0);
    EXPECT_EQ(runner.state().ScriptFilename, second);
    output.take();
    runner.tick();
    runner.tick();
    // "a" and "x" come from the first part, then "a" from first's restart, then second's "x" and
    // "y".
    EXPECT_EQ(executed, (std::vector<std::string>{"a", "x", "a", "x", "y"}));
    EXPECT_EQ(output.take(), "*** Starting Script " + second + " ***\n*** Segment 1 / 2 ***\n"
                             "*** Segment 2 / 2 ***\n*** Completed Script " + second + " ***\n\n");
}

TEST_F(ScriptRunnerTest, LinesAppearAsTheSegmentPrintsThem) {
    const std::string s = file("live.txt", "x = 1\n\nfor i in range(3):\n    print(i)\n");
    runner.script(s, false);
    runner.tick();
    output.take();
    // While the segment runs, each finished line is numbered and shown at once; a piece without
    // its line feed waits for it, or for the end of the segment.
    std::vector<std::string> seen;
    during = [&] {
        // Pieces go through the segment's own print while it runs; take() after each shows what
        // appeared at once.
        for (const char* piece : {"0\n", "1", "", "\n\n2", "-more"}) {
            print(piece);
            seen.push_back(output.take());
        }
    };
    runner.tick();
    EXPECT_EQ(seen, (std::vector<std::string>{"*** Segment 2 / 2 ***\n1:   0\n", "", "", "2:   1\n", ""}));
    EXPECT_EQ(output.take(), "3:   2-more\n*** Completed Script " + s + " ***\n\n");
    // The segments knew their lines in the file, blank lines counted.
    EXPECT_EQ(lines, (std::vector<std::vector<SegmentLine>>{{{1, 0}}, {{3, 0}, {4, 20}}}));
}

TEST_F(ScriptRunnerTest, PauseResumeAndADroppedScriptLeaveMarkerLines) {
    const std::string s = file("p.txt", "a\nb\nc\n");
    const std::string other = file("o.txt", "z\n");
    runner.script(s, false);
    runner.tick();
    output.take();
    // Switching off between segments writes a paused line naming the next segment.
    runner.setRunScript(false);
    EXPECT_EQ(output.take(), "*** Script " + s + " paused before segment 2 / 3 (config.RunScript = False) ***\n");
    EXPECT_FALSE(runner.tick().ranSegment);
    runner.setRunScript(false);  // no change, no line
    EXPECT_EQ(output.take(), "");
    runner.setRunScript(true);
    EXPECT_EQ(output.take(), "*** Script " + s + " resumed at segment 2 / 3 ***\n");

    // Paused while segment 2 runs: that segment ends, and the script waits before segment 3.
    during = [&] { runner.setRunScript(false); };
    runner.tick();
    during = nullptr;
    EXPECT_EQ(output.take(), "*** Segment 2 / 3 ***\n*** Script " + s +
                                 " paused before segment 3 / 3 (config.RunScript = False) ***\n");
    // Counter 2: the segment that was running when the script paused still counts as finished.
    EXPECT_EQ(runner.state().ScriptFilecounter, 2);
    // Starting a script while another is paused writes the drop line at once, from script()
    // itself.
    runner.script(other, false);
    EXPECT_EQ(output.take(), "*** Script " + s + " dropped before segment 3 / 3: " + other + " starts ***\n");

    // Switching off during the last segment, after the end, or at start-up: nothing is paused.
    during = [&] { runner.setRunScript(false); };
    // Switching off during the last segment writes no paused line, and the tick still completes
    // the script.
    EXPECT_TRUE(runner.tick().completed);
    during = nullptr;
    // With the script already completed, switching off writes nothing, and the script() call after
    // it writes nothing either.
    runner.setRunScript(false);
    runner.script(s, false);
    EXPECT_EQ(output.take(), "*** Starting Script " + other + " ***\n*** Segment 1 / 1 ***\n*** Completed Script " +
                                 other + " ***\n\n");
    // After stop(), switching running back on writes no resumed line.
    runner.stop();
    runner.setRunScript(true);
    EXPECT_EQ(output.take(), "");
}

TEST_F(ScriptRunnerTest, FailuresGoOnAndExitStopsTheScript) {
    const std::string s = file("s", "raise 1\nexit()\nnever\n");
    runner.script(s, false);
    const TickResult failed = runner.tick();
    // A raised segment is reported, but the script keeps running.
    EXPECT_TRUE(failed.raised);
    EXPECT_TRUE(runner.state().RunScript);
    const TickResult exited = runner.tick();
    EXPECT_TRUE(exited.exited);
    EXPECT_FALSE(exited.raised);
    // exit() ends the script: the run flag goes off and the third segment never runs.
    EXPECT_FALSE(runner.state().RunScript);
    EXPECT_FALSE(runner.tick().ranSegment);
    EXPECT_EQ(executed, (std::vector<std::string>{"raise 1", "exit()"}));
    EXPECT_TRUE(output.take().ends_with("*** Segment 2 / 3 ***\n*** Script " + s +
                                        " ended by exit() in segment 2 / 3 ***\n\n"));

    runner.script(file("t", "exit(3)\n"), false);
    EXPECT_TRUE(runner.tick().raised);  // a non-zero exit status is a failure

    // Running switched on by hand with nothing left to run: the tick switches it off.
    runner.setRunScript(true);
    EXPECT_FALSE(runner.tick().ranSegment);
    EXPECT_FALSE(runner.state().RunScript);
}

TEST(ScriptTick, TicksNeverOverlapAndStopEndsAWaitingThreadAtOnce) {
    std::atomic<int> running{0}, ticks{0};
    std::atomic<bool> overlapped{false};
    ScriptTick tick(
        [&] {
            // fetch_add returns the count from before this call, so a non-zero value means another
            // call was still inside.
            if (running.fetch_add(1) != 0) overlapped = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            ++ticks;
            running.fetch_sub(1);
        },
        std::chrono::milliseconds(1));
    tick.start();
    while (ticks < 20) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // stop() returns true when the thread ended within the given wait.
    EXPECT_TRUE(tick.stop(std::chrono::seconds(5)));
    EXPECT_FALSE(overlapped);

    // A long period: stop() does not wait for it.
    ScriptTick idle([] {}, std::chrono::hours(1));
    // With a period of an hour, stop() must cut the wait short rather than sleep it out.
    idle.start();
    const auto before = std::chrono::steady_clock::now();
    EXPECT_TRUE(idle.stop(std::chrono::seconds(5)));
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
}

TEST(ScriptTick, ATickThatDoesNotEndIsLeftBehind) {
    // Shared pointers are captured by value, so the callback's flags outlive both the ScriptTick
    // and this scope.
    auto release = std::make_shared<std::atomic<bool>>(false);
    auto entered = std::make_shared<std::atomic<bool>>(false);
    auto left = std::make_shared<std::atomic<bool>>(false);
    {
        ScriptTick tick(
            [release, entered, left] {
                *entered = true;
                while (!*release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                *left = true;
            },
            std::chrono::milliseconds(1));
        tick.start();
        while (!*entered) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // stop() returns false when the running tick does not end within 20 ms. Leaving the scope
        // then destroys the ScriptTick while its tick is still blocked.
        EXPECT_FALSE(tick.stop(std::chrono::milliseconds(20)));
    }
    // The abandoned thread ends its tick on its own, using only what it holds.
    *release = true;
    // A generous limit, so that a loaded machine still gives the left-behind thread time to
    // finish.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!*left && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(*left);
}

}  // namespace
}  // namespace valdane::scripting
