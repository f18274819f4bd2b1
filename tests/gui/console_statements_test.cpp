// Statements typed at the console: values, printed text, tracebacks, blocks, input(), threads.
#include <gtest/gtest.h>

#include <pybind11/eval.h>

#include <wx/app.h>

#include "gui_environment.h"

namespace py = pybind11;

namespace valdane::gui_test {
namespace {

// One statement and the text the console should show for it; a null `shown` means only the first
// traceback line is checked.
struct Case {
    const char* statement;
    const char* shown;
};

TEST(ConsoleStatements, ValuesAndPrintedText) {
    // Worked cases: sys.stdout.write returns 10, the length of 'value too\n', so that count is
    // shown as the statement's value after the text; each '\r' rewinds the line, so only 'done' is
    // left; '\r\n' becomes one '\n'; a lone surrogate is shown escaped, not dropped; a print
    // without a line end still gets one before the next prompt.
    const Case cases[] = {
        {"1 + 1", "2\n"},
        {"'Ab' * 2", "'AbAb'\n"},
        {"(1, 'two', None)", "(1, 'two', None)\n"},
        {"None", ""},
        {"answer = 42", ""},
        {"answer", "42\n"},
        {"print('x', answer)", "x 42\n"},
        {"print('no line end', end='')", "no line end\n"},
        {"print('\\u00e9t\\u00e9 \\u2192 ok')", "\xc3\xa9t\xc3\xa9 \xe2\x86\x92 ok\n"},
        {"print('bad \\udcff char')", "bad \\udcff char\n"},
        {"import sys; _ = sys.stdout.write('o1\\n'); _ = sys.stderr.write('e1\\n'); print('o2')", "o1\ne1\no2\n"},
        {"sys.stdout.write('value too\\n')", "value too\n10\n"},
        {"print('10%', end='\\r'); print('55%', end='\\r'); print('done')", "done\n"},
        {"print('a\\r\\nb')", "a\nb\n"},
    };
    // The statement goes into the failure message so a failing case names itself.
    for (const Case& c : cases) EXPECT_EQ(run(c.statement), c.shown) << c.statement;
}

TEST(ConsoleStatements, FailuresShowTracebacksAndTheConsoleGoesOn) {
    const Case cases[] = {
        {"1/0",
         "Traceback (most recent call last):\n"
         "  File \"<console>\", line 1, in <module>\n"
         "ZeroDivisionError: division by zero\n"},
        {"print('before'); undefined_name",
         "before\n"
         "Traceback (most recent call last):\n"
         "  File \"<console>\", line 1, in <module>\n"
         "NameError: name 'undefined_name' is not defined\n"},
        {"it.no_such_command()", nullptr},
        {"int('seven')", nullptr},
        {"raise KeyboardInterrupt", nullptr},
    };
    for (const Case& c : cases) {
        const std::string shown = run(c.statement);
        if (c.shown) {
            EXPECT_EQ(shown, c.shown) << c.statement;
        } else {
            EXPECT_TRUE(shown.starts_with("Traceback (most recent call last):\n")) << shown;
        }
        // After every failure the console must be back at its prompt, not left running or waiting
        // for continuation lines.
        EXPECT_EQ(shell().mode(), gui::ConsoleWidget::Mode::Prompt);
    }
    // Only a substring is checked here, since the lines around the error message are not pinned.
    const std::string syntax = run("1 +* 2");
    EXPECT_NE(syntax.find("SyntaxError: invalid syntax"), std::string::npos) << syntax;
    EXPECT_EQ(run("'still alive'"), "'still alive'\n");
}

TEST(ConsoleStatements, BlocksTakeContinuationLinesWithIndentation) {
    const std::size_t from = mark();
    enter("def square(v):");
    // A line ending in a colon fills the next input with four spaces, so enter("return v * v")
    // gives the indented body seen in the expected text below.
    EXPECT_EQ(shell().inputText(), "    ") << "the body is indented for the user";
    enter("return v * v");
    // The empty line ends the block; the indentation filled in for it is echoed as "...     ".
    enter("");
    EXPECT_EQ(run("square(7)"), "49\n");
    EXPECT_EQ(textSince(from),
              "def square(v):\n"
              "...     return v * v\n"
              "...     \n"
              ">>> square(7)\n49\n>>> ");

    // run("") sends the empty line that ends this loop, so all three squares come from it.
    enter("for i in range(3):");
    enter("print(i * i)");
    EXPECT_EQ(run(""), "0\n1\n4\n");

    // An open parenthesis also asks for a continuation line; finishing it with an assignment shows
    // nothing.
    enter("total = (1 +");
    EXPECT_EQ(run("2)"), "");
    EXPECT_EQ(run("total"), "3\n");
}

TEST(ConsoleStatements, InputReadsALineTypedAtTheConsole) {
    // The answer must arrive while input() waits, so it is queued on the event loop before the
    // statement starts.
    wxTheApp->CallAfter([] { enter("Ada Lovelace"); });
    const std::string asked = run("name = input('Name? ')");
    EXPECT_EQ(asked, "Name? Ada Lovelace\n");
    EXPECT_EQ(run("name"), "'Ada Lovelace'\n");

    wxTheApp->CallAfter([] { enter("from stdin"); });
    // readline keeps the line end, unlike input(), as the next check expects.
    run("line = __import__('sys').stdin.readline()");
    EXPECT_EQ(run("line"), "'from stdin\\n'\n");

    // Ctrl+C while input() waits ends the read with KeyboardInterrupt.
    wxTheApp->CallAfter([] {
        type("half");
        key('C', wxMOD_CONTROL);
    });
    const std::string interrupted = run("input('? ')");
    EXPECT_NE(interrupted.find("KeyboardInterrupt"), std::string::npos) << interrupted;
    EXPECT_EQ(shell().mode(), gui::ConsoleWidget::Mode::Prompt);

    // Another thread cannot take the console's input line: it gets an error, not a hang.
    shell().pasteText(
        "def reader():\n    try:\n        return input()\n    except RuntimeError as error:\n"
        "        return str(error)\n\n");
    // The pasted definition must finish running before the next statement uses reader.
    waitIdle();
    EXPECT_EQ(run("__import__('concurrent.futures').futures.ThreadPoolExecutor(1).submit(reader).result()"),
              "'input() reads from the console only in statements typed at its prompt'\n");
}

TEST(ConsoleStatements, OutputOfOtherThreadsArrivesInOrderAndLeavesTheInputAlone) {
    run("import threading; go = threading.Event()");
    run("t = threading.Thread(target=lambda: (go.wait(), [print('line', i) for i in range(50)])); t.start()");
    type("half typed");
    // The Event is set under the GIL from this thread, and only after "half typed" is in the input
    // line.
    withGil([] { shell().interp().attr("locals")["go"].attr("set")(); });
    // Pumping events lets the other thread's output reach the window.
    ASSERT_TRUE(pumpUntil([] { return shell().allText().find("line 49\n") != std::string::npos; }));
    std::string all = shell().allText();
    // The line being typed moved below the output and stayed whole.
    EXPECT_TRUE(all.ends_with("line 49\n>>> half typed")) << all.substr(all.size() - 40);
    key(WXK_ESCAPE);
    run("t.join()");

    std::size_t at = all.find("line 0\n");
    ASSERT_NE(at, std::string::npos);
    // Each line is searched for from the previous hit, so order is checked as well as presence.
    for (int i = 1; i < 50; ++i) {
        const std::size_t next = all.find("line " + std::to_string(i) + "\n", at);
        ASSERT_NE(next, std::string::npos) << i;
        EXPECT_GT(next, at);
        at = next;
    }
}

TEST(ConsoleStatements, WritesFromAThreadNeverWaitForTheBusyGuiThread) {
    // The GUI thread itself waits for the writer (it handles no event meanwhile): a writer that
    // waited for the GUI thread would still run when the join gives up.
    bool writerEnded = false;
    // The join happens inside this callback, so no GUI event is handled until the writer ends or
    // 30 s pass.
    withGil([&] {
        py::dict scope;
        py::exec("import threading\n"
                 "w = threading.Thread(target=lambda: [print('w', i) for i in range(300)])\n"
                 "w.start(); w.join(30)\n"
                 "ended = not w.is_alive()\n",
                 scope);
        // Read while the GIL is still held, before the dict goes out of scope.
        writerEnded = scope["ended"].cast<bool>();
    });
    EXPECT_TRUE(writerEnded);
    // Then everything arrives, in order, above the prompt.
    std::string expected;
    for (int i = 0; i < 300; ++i) expected += "w " + std::to_string(i) + "\n";
    // All 300 lines must be contiguous and followed directly by the prompt.
    ASSERT_TRUE(pumpUntil([&] { return shell().allText().find(expected + ">>> ") != std::string::npos; }));
}

TEST(ConsoleStatements, ALargeOutputIsShownWhole) {
    const std::string shown = run("for i in range(20000): print(i)");
    // The for statement opens a block, so its output only comes with the empty line sent next.
    EXPECT_EQ(shown, "... ");  // the block waits for its empty line
    const std::string all = run("");
    EXPECT_TRUE(all.starts_with("0\n1\n2\n"));
    EXPECT_TRUE(all.ends_with("19998\n19999\n"));
    // One newline per number from 0 to 19999: nothing was dropped or merged.
    EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 20000);
}

TEST(ConsoleStatements, EndlessOutputDropsTheOldestLinesAndKeepsTheInput) {
    gui::ConsoleWidget& console = shell();
    // The console is shared by later tests, so its limit is put back at the end.
    const int limit = console.scrollbackLines;
    // With 100 lines kept, the 1000 flood lines overflow the scroll-back.
    console.scrollbackLines = 100;
    run("import threading");
    // Output of another thread arrives while a line is being typed.
    run("t = threading.Thread(target=lambda: [print('flood', i) for i in range(1000)]); t.start(); t.join()");
    type("still here");
    // "late" is printed from an event-loop callback under the GIL, so it arrives while "still
    // here" sits in the input line.
    wxTheApp->CallAfter([] { withGil([] { py::exec("print('late')", shell().interp().attr("locals")); }); });
    ASSERT_TRUE(pumpUntil([] { return shell().allText().find("late\n") != std::string::npos; }));
    const std::string all = console.allText();
    // 100 lines plus a tenth more gives the bound of 110.
    EXPECT_LE(console.GetLineCount(), 110);  // at least 100 stay; past a tenth more the oldest go
    EXPECT_EQ(all.find("flood 0\n"), std::string::npos);
    EXPECT_TRUE(all.ends_with("flood 998\nflood 999\nlate\n>>> still here"))
        << all.substr(all.size() - 60);
    EXPECT_EQ(console.inputText(), "still here");
    key(WXK_ESCAPE);
    console.scrollbackLines = limit;
}

// Port 1 reaches the module that answers at 9600 baud.
TEST(ConsoleStatements, CommandsReachTheVirtualModuleOnCom1) {
    EXPECT_EQ(run("it.connect(1)"), "(9600, 'Connected')\n");
    EXPECT_EQ(run("it.disconnect()"), "");
}

}  // namespace
}  // namespace valdane::gui_test
