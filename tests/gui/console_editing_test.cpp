// Editing at the console: the protected transcript, history, paste, copy, Ctrl+C, completion.
#include <gtest/gtest.h>

#include <fstream>
#include <pybind11/stl.h>

#include <wx/clipbrd.h>

#include "prompt/history.h"
#include "gui_environment.h"

namespace py = pybind11;

namespace valdane::gui_test {
namespace {

using Mode = gui::ConsoleWidget::Mode;

class ConsoleEditing : public ::testing::Test {
protected:
    void SetUp() override {
        shell().CallTipCancel();
        shell().AutoCompCancel();
        key(WXK_ESCAPE);  // start from an empty input
        ASSERT_EQ(shell().mode(), Mode::Prompt);
        ASSERT_EQ(shell().inputText(), "");
    }
    void TearDown() override {
        shell().CallTipCancel();
        shell().AutoCompCancel();
        key(WXK_ESCAPE);
    }
};

TEST_F(ConsoleEditing, OnlyTheCurrentInputCanBeChanged) {
    gui::ConsoleWidget& console = shell();
    const std::string before = console.allText();

    // Typing with the caret in the transcript goes to the end of the input.
    console.GotoPos(0);
    type("ab");
    EXPECT_EQ(console.inputText(), "ab");

    // With everything selected, typing and deleting touch the input only.
    key('A', wxMOD_CONTROL);
    type("c");
    EXPECT_EQ(console.inputText(), "abc");
    key('A', wxMOD_CONTROL);
    key(WXK_DELETE);
    key('A', wxMOD_CONTROL);
    key(WXK_BACK);
    EXPECT_EQ(console.allText(), before);

    // Backspace and Left stop at the prompt; Home goes to the input's start.
    type("xy");
    for (int i = 0; i < 4; ++i) key(WXK_BACK);
    EXPECT_EQ(console.allText(), before);
    type("xyz");
    key(WXK_HOME);
    key(WXK_LEFT);
    type("w");
    EXPECT_EQ(console.inputText(), "wxyz");

    // Ctrl+Backspace removes a word, never the prompt.
    key(WXK_END);
    key(WXK_BACK, wxMOD_CONTROL);
    key(WXK_BACK, wxMOD_CONTROL);
    EXPECT_EQ(console.allText(), before);
}

TEST_F(ConsoleEditing, EnterOnAnEarlierLineCopiesItIntoTheInput) {
    run("recalled = 'yes'");
    gui::ConsoleWidget& console = shell();
    const std::string all = console.allText();
    const std::size_t at = all.rfind(">>> recalled = 'yes'");
    ASSERT_NE(at, std::string::npos);
    console.GotoPos(static_cast<int>(at) + 6);
    key(WXK_RETURN);
    EXPECT_EQ(console.inputText(), "recalled = 'yes'");
    EXPECT_EQ(console.mode(), Mode::Prompt);
}

TEST_F(ConsoleEditing, HistoryBrowsesWithUpAndDownAndIsKeptInTheConfigFolder) {
    run("history_probe_a = 1");
    run("history_probe_b = 2");
    run("other_probe = 3");
    gui::ConsoleWidget& console = shell();

    key(WXK_UP);
    EXPECT_EQ(console.inputText(), "other_probe = 3");
    key(WXK_UP);
    EXPECT_EQ(console.inputText(), "history_probe_b = 2");
    key(WXK_DOWN);
    EXPECT_EQ(console.inputText(), "other_probe = 3");
    key(WXK_DOWN);
    EXPECT_EQ(console.inputText(), "");

    // What is typed before Up narrows the search.
    type("history_probe");
    key(WXK_UP);
    EXPECT_EQ(console.inputText(), "history_probe_b = 2");
    key(WXK_UP);
    EXPECT_EQ(console.inputText(), "history_probe_a = 1");
    key(WXK_DOWN);
    key(WXK_DOWN);
    EXPECT_EQ(console.inputText(), "history_probe");

    // The next run of the program finds the lines in the file.
    prompt::History next(environment().historyFile);
    EXPECT_EQ(next.load(), "");
    const auto& entries = next.entries();
    ASSERT_GE(entries.size(), 3u);
    EXPECT_EQ(entries[entries.size() - 3], "history_probe_a = 1");
    EXPECT_EQ(entries.back(), "other_probe = 3");
}

TEST_F(ConsoleEditing, HistoryRecallsAWholeBlockAndRunsItAgain) {
    gui::ConsoleWidget& console = shell();
    run("block_total = 0");
    run("for block_i in range(3):");
    run("block_total += block_i");  // indented by the console
    run("");
    run("block_after = 1");

    std::size_t from = mark();
    key(WXK_UP);
    key(WXK_UP);
    EXPECT_EQ(console.inputText(), "for block_i in range(3):\n    block_total += block_i");
    // Up on the block's last line moves to its first line; only then does it browse on.
    key(WXK_UP);
    EXPECT_EQ(console.inputText(), "for block_i in range(3):\n    block_total += block_i");
    key(WXK_UP);
    EXPECT_EQ(console.inputText(), "block_total = 0");
    key(WXK_DOWN);
    EXPECT_EQ(console.inputText(), "for block_i in range(3):\n    block_total += block_i");

    // Enter runs the recalled block as one statement, and it stays one entry.
    key(WXK_RETURN);
    waitIdle();
    EXPECT_EQ(textSince(from), "for block_i in range(3):\n...     block_total += block_i\n... \n>>> ");
    EXPECT_EQ(run("block_total"), "6\n");
    prompt::History next(environment().historyFile);
    EXPECT_EQ(next.load(), "");
    const auto& entries = next.entries();
    ASSERT_GE(entries.size(), 3u);
    EXPECT_EQ(entries[entries.size() - 2], "for block_i in range(3):\n    block_total += block_i");
    EXPECT_EQ(entries[entries.size() - 3], "block_after = 1");
}

TEST_F(ConsoleEditing, PastedLinesRunAsTyped) {
    gui::ConsoleWidget& console = shell();
    std::size_t from = mark();
    console.pasteText("pa = 2\npb = pa * 21\nprint(pb)\n");
    waitIdle();
    EXPECT_EQ(textSince(from), "pa = 2\n>>> pb = pa * 21\n>>> print(pb)\n42\n>>> ");

    // Text after the last line end stays in the input.
    console.pasteText("pc = 5\r\npc + 1");
    waitIdle();
    EXPECT_EQ(console.inputText(), "pc + 1");
    EXPECT_EQ(run(""), "6\n");

    // A block with its own indentation and a closing empty line; no indentation is added.
    from = mark();
    console.pasteText("for k in range(2):\n    print('k', k)\n\nprint('done')\n");
    waitIdle();
    EXPECT_EQ(textSince(from),
              "for k in range(2):\n...     print('k', k)\n... \nk 0\nk 1\n>>> print('done')\ndone\n>>> ");

    // Pasted lines also answer input().
    from = mark();
    console.pasteText("got = input('? ')\nfrom paste\nprint(got.upper())\n");
    waitIdle();
    EXPECT_EQ(textSince(from), "got = input('? ')\n? from paste\n>>> print(got.upper())\nFROM PASTE\n>>> ");
}

TEST_F(ConsoleEditing, CtrlCCopiesASelectionOrElseInterrupts) {
    gui::ConsoleWidget& console = shell();
    run("copy_source = 1");
    const int at = static_cast<int>(console.allText().rfind("copy_source"));
    console.SetSelection(at, at + 11);
    key('C', wxMOD_CONTROL);
    {
        wxClipboardLocker locker;
        ASSERT_TRUE(!!locker);
        wxTextDataObject data;
        ASSERT_TRUE(wxTheClipboard->GetData(data));
        EXPECT_EQ(data.GetText(), "copy_source");
    }
    console.GotoPos(console.GetLength());

    enter("for i in range(2):");
    type("print(i)");
    const std::size_t from = mark();
    key('C', wxMOD_CONTROL);
    EXPECT_EQ(textSince(from), "\nKeyboardInterrupt\n>>> ");
    EXPECT_EQ(console.inputText(), "");
    EXPECT_EQ(run("'fresh statement'"), "'fresh statement'\n");
}

TEST_F(ConsoleEditing, CompletionLeavesOutUnderscoreNames) {
    gui::ConsoleWidget& console = shell();
    console.pasteText(
        "class Probe:\n    alpha = 1\n    alpine = 2\n    beta = 3\n    _single = 4\n    __double = 5\n\n");
    waitIdle();

    struct Case {
        const char* typed;
        bool magic, single, dbl;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"Probe.", false, false, false, {"alpha", "alpine", "beta"}},
        {"x = Probe.al", false, false, false, {"alpha", "alpine"}},
        {"Probe._", false, true, false, {"_Probe__double", "_single"}},
        {"Probe.__doc", true, false, false, {"__doc__"}},
        {"Probe.__doc", false, false, false, {}},
        {"undefined_thing.", false, false, false, {}},
        // The valdane module is in the namespace from the start, its names too.
        {"valdane.swe", false, false, false, {"sweep"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> names;
        withGil([&] {
            py::tuple result = console.interp().attr("getAutoCompleteList")(c.typed, c.magic, c.single, c.dbl);
            names = result[1].cast<std::vector<std::string>>();
        });
        EXPECT_EQ(names, c.names) << c.typed;
    }

    // Tab: one candidate is completed in place; several give their common part and a list.
    type("Probe.alph");
    key(WXK_TAB);
    EXPECT_EQ(console.inputText(), "Probe.alpha");
    key(WXK_ESCAPE);
    type("Probe.al");
    key(WXK_TAB);
    EXPECT_EQ(console.inputText(), "Probe.alp");
    EXPECT_TRUE(console.AutoCompActive());
    console.AutoCompCancel();
    key(WXK_ESCAPE);

    // Tab in the indentation indents.
    enter("if True:");
    key(WXK_TAB);
    EXPECT_EQ(console.inputText(), "        ");
    key('C', wxMOD_CONTROL);
}

TEST_F(ConsoleEditing, OpeningParenthesisShowsTheCommandsParametersAndHelp) {
    gui::ConsoleWidget& console = shell();
    type("it.connect(");
    EXPECT_TRUE(console.CallTipActive());
    std::string tip;
    withGil([&] { tip = console.interp().attr("getCallTip")("x = it.connect").cast<std::string>(); });
    EXPECT_TRUE(tip.starts_with("connect(port=1, baud=None)\n")) << tip;
    EXPECT_NE(tip.find("General;"), std::string::npos) << tip;
    type(")");
    EXPECT_FALSE(console.CallTipActive());

    withGil([&] {
        EXPECT_EQ(console.interp().attr("getCallTip")("len").cast<std::string>().substr(0, 4), "len(");
        EXPECT_EQ(console.interp().attr("getCallTip")("answer_not_callable").cast<std::string>(), "");
    });
}

TEST_F(ConsoleEditing, ClearKeepsTheInputLine) {
    gui::ConsoleWidget& console = shell();
    type("kept input");
    key('L', wxMOD_CONTROL);
    EXPECT_EQ(console.allText(), ">>> kept input");
    EXPECT_EQ(console.inputText(), "kept input");
}

TEST_F(ConsoleEditing, CtrlPlusMinusAndZeroZoomTheText) {
    gui::ConsoleWidget& console = shell();
    const std::string input = console.inputText();
    key('=', wxMOD_CONTROL);
    key('=', wxMOD_CONTROL);
    EXPECT_EQ(console.GetZoom(), 2);
    key('-', wxMOD_CONTROL);
    EXPECT_EQ(console.GetZoom(), 1);
    key('0', wxMOD_CONTROL);
    EXPECT_EQ(console.GetZoom(), 0);
    EXPECT_EQ(console.inputText(), input);  // no key typed into the input
}

}  // namespace
}  // namespace valdane::gui_test
