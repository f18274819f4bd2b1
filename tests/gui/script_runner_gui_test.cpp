// Scripts in the console: it.script, the script tick (short here), the Script Output window.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>

#include "gui/script_window.h"
#include "gui_environment.h"

namespace valdane::gui_test {
namespace {

using Clock = std::chrono::steady_clock;

// The Script Output window of the shared App, so text and counter carry over from test to test.
gui::ScriptWindow& scriptWindow() { return *environment().app->scriptWindow; }

// The window's whole text as UTF-8; tests compare the part after a length taken before the script
// started.
std::string windowText() { return scriptWindow().txt->GetValue().utf8_string(); }

void writeFile(const std::string& name, const std::string& text) {
    // Written in binary so the line breaks stay exactly as given; workDir is the process's current
    // directory, so the tests can pass bare file names to it.script.
    std::ofstream(environment().workDir + "/" + name, std::ios::binary) << text;
}

// Waits until the Script Output window's text (from `from` on) ends with `ending`.
std::string waitForWindow(std::size_t from, const std::string& ending) {
    // The size check comes first so substr is never called with a start past the end; the wait's
    // result is not checked, and a timeout shows up as a mismatch in the caller's comparison.
    pumpUntil([&] { return windowText().size() >= from && windowText().substr(from).ends_with(ending); });
    return windowText().substr(from);
}

TEST(ScriptRunner, WorkedExampleRunsOneSegmentPerTick) {
    // The blank line is not counted: four lines in three segments, the `for` loop and its body
    // making the second segment.
    writeFile("demo.txt", "print(\"start\")\n\nfor i in range(2):\n    print(i)\nprint(\"end\")\n");
    const std::size_t from = windowText().size();
    // The counter numbers each printed line; taken before the script runs so the expected prefixes
    // can be built from it.
    const long counter = scriptWindow().counter;
    EXPECT_EQ(run("it.script(\"demo.txt\")"), "'Starting Script: 4 lines to be executed in 3 segments'\n");

    // The clock starts at the first segment's marker: at least one tick period must pass before
    // the completion line.
    ASSERT_TRUE(pumpUntil([&] { return windowText().find("*** Segment 1 / 3 ***", from) != std::string::npos; }));
    const Clock::time_point first = Clock::now();
    const std::string n = std::to_string(counter);
    const std::string shown = waitForWindow(from, "*** Completed Script demo.txt ***\n\n");
    const Clock::time_point last = Clock::now();
    EXPECT_EQ(shown, "*** Starting Script demo.txt ***\n*** Segment 1 / 3 ***\n" + n + ":   start\n"
                     "*** Segment 2 / 3 ***\n" + std::to_string(counter + 1) + ":   0\n" +
                     std::to_string(counter + 2) + ":   1\n*** Segment 3 / 3 ***\n" +
                     std::to_string(counter + 3) + ":   end\n*** Completed Script demo.txt ***\n\n");
    // Four printed lines (start, 0, 1, end) advance the counter by four.
    EXPECT_EQ(scriptWindow().counter, counter + 4);
    // Two more ticks after the first segment, not one: more than a tick period (seen through
    // the pumping, so no finer bound).
    EXPECT_GE(last - first, environment().timings.scriptTick);
    EXPECT_TRUE(scriptWindow().IsShown());
    // After completion config shows the script stopped, three segments and the file name.
    EXPECT_EQ(run("import config; config.RunScript, config.ScriptFilecounter, config.ScriptFilename"),
              "(False, 3, 'demo.txt')\n");
}

TEST(ScriptRunner, NumberingGoesOnAcrossScriptsAndAHiddenWindowIsShownAgain) {
    writeFile("one.txt", "print(\"one\")\n");
    // The pump lets the hide take effect before the script is meant to show the window again.
    scriptWindow().Hide();
    pump();
    const std::size_t from = windowText().size();
    const long counter = scriptWindow().counter;
    run("it.script(\"one.txt\", echo=True)");
    // With echo=True each segment marker is followed by the segment's source text.
    EXPECT_EQ(waitForWindow(from, "*** Completed Script one.txt ***\n\n"),
              "*** Starting Script one.txt ***\n*** Segment 1 / 1 *** print(\"one\") \n" +
                  std::to_string(counter) + ":   one\n*** Completed Script one.txt ***\n\n");
    EXPECT_TRUE(scriptWindow().IsShown());
    const std::size_t again = windowText().size();
    run("it.script(\"one.txt\")");
    // Without echo the marker stands alone, and numbering continues from the previous script.
    EXPECT_EQ(waitForWindow(again, "*** Completed Script one.txt ***\n\n"),
              "*** Starting Script one.txt ***\n*** Segment 1 / 1 ***\n" + std::to_string(counter + 1) +
                  ":   one\n*** Completed Script one.txt ***\n\n");
}

TEST(ScriptRunner, SegmentErrorsGoToTheConsoleAndTheScriptGoesOn) {
    writeFile("errors.txt", "print(\"A\\\\nB\")\nprint(\"A\\nB\")\nprint(\"after\")\n");
    const std::size_t from = windowText().size();
    const long counter = scriptWindow().counter;
    const std::size_t consoleFrom = mark();
    run("it.script(\"errors.txt\")");
    const std::string shown = waitForWindow(from, "*** Completed Script errors.txt ***\n\n");
    EXPECT_EQ(shown, "*** Starting Script errors.txt ***\n*** Segment 1 / 3 ***\n" + std::to_string(counter) +
                         ":   A\n" + std::to_string(counter + 1) + ":   B\n*** Segment 2 / 3 ***\n"
                         "*** Segment 3 / 3 ***\n" + std::to_string(counter + 2) +
                         ":   after\n*** Completed Script errors.txt ***\n\n");
    // The error report goes to the console, not the window, and may arrive after the window
    // already shows completion, hence the wait.
    ASSERT_TRUE(pumpUntil([&] { return textSince(consoleFrom).find("SyntaxError") != std::string::npos; }));
    const std::string console = textSince(consoleFrom);
    EXPECT_NE(console.find("  File \"errors.txt\", line 2, in <segment 2>\n"), std::string::npos) << console;
    // The third segment's output appears only in the window.
    EXPECT_EQ(console.find("after"), std::string::npos) << console;
    // The prompt stays at the end, below the report.
    EXPECT_TRUE(console.ends_with(">>> ")) << console;
}

// Lines appear in the Script Output window while their segment still runs; pausing and resuming
// the script (typed at the prompt) leave a line each.
TEST(ScriptRunner, LinesAppearWhileTheSegmentRunsAndPauseAndResumeAreShown) {
    // Each pass of the loop waits until the prompt lets it go (30 s at most).
    writeFile("live.txt", "import threading\nfor i in range(3):\n    print(\"tick\", i); steps[i].wait(30)\n"
                          "print(\"next\")\nprint(\"last\")\n");
    // The events are defined at the prompt and shared with the script through the console's names.
    run("import config, threading; steps = [threading.Event() for _ in range(3)]");
    const std::size_t from = windowText().size();
    const long n = scriptWindow().counter;
    run("it.script(\"live.txt\")");
    // Once tick 0 shows, the loop segment is blocked on steps[0]; clearing RunScript now lets the
    // pause take effect before segment 3.
    ASSERT_TRUE(pumpUntil([&] { return windowText().find(":   tick 0\n", from) != std::string::npos; }));
    run("config.RunScript = False");
    // Releases all three waits at once, so the loop segment finishes while the script is paused.
    run("[step.set() for step in steps]");
    ASSERT_TRUE(pumpUntil([&] { return windowText().find(":   tick 2\n", from) != std::string::npos; }));
    // Paused: a few ticks later the next segment has not run.
    const Clock::time_point waitUntil = Clock::now() + 3 * environment().timings.scriptTick;
    // Used only as a timed wait of three ticks; its result is not needed.
    pumpUntil([&] { return Clock::now() > waitUntil; });
    EXPECT_EQ(windowText().find("*** Segment 3", from), std::string::npos);
    run("config.RunScript = True");
    const std::string shown = waitForWindow(from, "*** Completed Script live.txt ***\n\n");
    // Builds the window line for the k-th printed line counted from the counter taken before the
    // script.
    const auto line = [n](long k, const std::string& text) { return std::to_string(n + k) + ":   " + text + "\n"; };
    // Four segments: the import, the loop, then one for each remaining print.
    EXPECT_EQ(shown, "*** Starting Script live.txt ***\n*** Segment 1 / 4 ***\n*** Segment 2 / 4 ***\n" +
                         line(0, "tick 0") +
                         "*** Script live.txt paused before segment 3 / 4 (config.RunScript = False) ***\n" +
                         line(1, "tick 1") + line(2, "tick 2") + "*** Script live.txt resumed at segment 3 / 4 ***\n" +
                         "*** Segment 3 / 4 ***\n" + line(3, "next") + "*** Segment 4 / 4 ***\n" + line(4, "last") +
                         "*** Completed Script live.txt ***\n\n");
}

TEST(ScriptRunner, ConsoleStaysUsableWhileASegmentSleepsAndNamesAreShared) {
    // The third segment waits on the tick's thread until the prompt lets it go (30 s at most).
    writeFile("sleep.txt", "import threading\nfrom_prompt_seen = from_prompt * 2\n"
                           "print(\"waiting\"); released = let_go.wait(30)\nfrom_script = 7\n");
    // from_prompt is read by the script, so its second segment sets from_prompt_seen to 42.
    run("import threading; from_prompt = 21; let_go = threading.Event()");
    const std::size_t from = windowText().size();
    run("it.script(\"sleep.txt\")");
    // The marker appears before segment 3 runs, which then blocks on let_go.
    ASSERT_TRUE(pumpUntil([&] { return windowText().find("*** Segment 3 / 4 ***", from) != std::string::npos; }));
    // While the segment waits, the prompt answers, and prints into the console.
    const std::size_t consoleFrom = mark();
    // The prompt answers while the segment waits, and its print goes to the console rather than
    // the window.
    EXPECT_EQ(run("print(from_prompt_seen)"), "42\n");
    EXPECT_EQ(windowText().find("42", from), std::string::npos);
    EXPECT_NE(textSince(consoleFrom).find("42"), std::string::npos);
    EXPECT_EQ(run("let_go.set()"), "");
    waitForWindow(from, "*** Completed Script sleep.txt ***\n\n");
    // released is True because let_go was set before the thirty-second timeout.
    EXPECT_EQ(run("released, from_script"), "(True, 7)\n");
    EXPECT_EQ(run("from_script"), "7\n");
}

TEST(ScriptRunner, ScriptsThatCannotStartLeaveARunningScriptRunning) {
    // The script runs until the test lets it go.
    writeFile("slow.txt", "a = 1\nb = hold.wait(30)\nc = 3\n");
    // A file of only whitespace lines counts as holding no lines to execute.
    writeFile("blank.txt", "   \n\n");
    run("import config, threading; hold = threading.Event()");
    const std::size_t from = windowText().size();
    run("it.script(\"slow.txt\")");
    EXPECT_EQ(run("it.script(\"no such file.txt\", echo=True)"), "'File could not be found/opened'\n");
    EXPECT_EQ(run("it.script(\"blank.txt\")"), "'Script file holds no lines to be executed'\n");
    // The echo=True of the call that could not start does not stick.
    EXPECT_EQ(run("config.EchoScript"), "False\n");
    // The failed calls leave the running script's state as it was.
    EXPECT_EQ(run("config.RunScript, config.ScriptFilename"), "(True, 'slow.txt')\n");
    run("hold.set()");
    EXPECT_TRUE(waitForWindow(from, "*** Completed Script slow.txt ***\n\n").starts_with("*** Starting Script slow.txt"));
    // A non-text argument is refused with a TypeError rather than a message string.
    EXPECT_TRUE(run("it.script(3)").ends_with("TypeError: script() needs the file name as text, not int.\n"));
}

TEST(ScriptRunner, TheWindowKeepsItsLastLinesOfALargeOutput) {
    // A segment that prints more lines than the window keeps: the last ones are shown, the
    // oldest gone, and the window stays within its scroll-back.
    writeFile("many.txt", "for i in range(30000):\n    print(\"many\", i)\n");
    const long counter = scriptWindow().counter;
    run("it.script(\"many.txt\")");
    // Sixty seconds instead of the default thirty: thirty thousand lines take a while to reach the
    // window.
    ASSERT_TRUE(pumpUntil([] { return windowText().ends_with("*** Completed Script many.txt ***\n\n"); },
                          std::chrono::seconds(60)));
    const std::string shown = windowText();
    EXPECT_NE(shown.find(":   many 29999\n"), std::string::npos);
    // The first line of this script, with its own counter prefix, has been dropped from the top.
    EXPECT_EQ(shown.find(std::to_string(counter) + ":   many 0\n"), std::string::npos) << "the oldest lines went";
    const long lines = static_cast<long>(std::count(shown.begin(), shown.end(), '\n'));
    // The window keeps at least the scroll-back and this check allows up to a tenth more.
    EXPECT_GE(lines, gui::ScriptWindow::kScrollbackLines);
    EXPECT_LE(lines, gui::ScriptWindow::kScrollbackLines + gui::ScriptWindow::kScrollbackLines / 10);
    // Cleared so later tests do not work with this large text.
    scriptWindow().clearText();
}

}  // namespace
}  // namespace valdane::gui_test
