// The console's statement life cycle and input state, driven without a window or Python: a
// fake console keeps the transcript as text and records what the session asked to run.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "prompt/prompt_session.h"

namespace valdane::prompt {
namespace {

class FakeConsole : public PromptView, public StatementHost {
public:
    std::string transcript;  // everything above the input line, its prompt included
    std::string input;       // the input line's text; the caret is at its end
    bool editable = false;
    std::vector<std::string> ran;  // lines handed over to run
    int startupScripts = 0;
    int interrupts = 0;
    int drops = 0;
    int closes = 0;
    std::vector<std::pair<std::uint64_t, std::optional<std::string>>> answers;
    std::vector<std::string> statuses;

    std::string text() const { return transcript + input; }
    // Output of the running statement: at the end, as there is no input line.
    void print(const std::string& output) { transcript += output; }

    std::string inputText() override { return input; }
    void setEditable(bool on) override { editable = on; }
    void showPrompt(const std::string& prompt) override {
        ended();
        if (!transcript.empty() && transcript.back() != '\n') transcript += '\n';
        promptAt_ = transcript.size();
        transcript += prompt;
    }
    void replaceInput(const std::string& text) override { input = text; }
    void insertInput(const std::string& text) override { input += text; }
    void endInputLine() override {
        transcript += input + "\n";
        input.clear();
    }
    void echoInputLine(const std::string& line) override {
        ended();
        transcript += line + "\n";
    }
    void showError(const std::string& text) override {
        ended();
        transcript += text;
    }
    void openReadLine() override { ended(); }
    void removePrompt() override {
        input.clear();
        transcript.resize(promptAt_);
    }

    void runLine(const std::string& line) override { ran.push_back(line); }
    void runStartupScript() override { ++startupScripts; }
    void interruptStatement() override { ++interrupts; }
    void dropStatement() override { ++drops; }
    void answerRead(std::uint64_t read, std::optional<std::string> line) override {
        answers.emplace_back(read, std::move(line));
    }
    void closeWindow() override { ++closes; }
    void showStatus(const std::string& status) override { statuses.push_back(status); }

private:
    void ended() {
        transcript += input;
        input.clear();
    }
    std::size_t promptAt_ = 0;
};

// How a statement ended, besides plainly: needing more lines, asking to exit, changing sys.ps1.
StatementEnd needsMore() {
    StatementEnd end;
    end.more = true;
    return end;
}
StatementEnd exits() {
    StatementEnd end;
    end.exit = true;
    return end;
}
StatementEnd setsPrompt(const std::string& primary) {
    StatementEnd end;
    end.primaryPrompt = primary;
    return end;
}

using Answers = std::vector<std::pair<std::uint64_t, std::optional<std::string>>>;
using Lines = std::vector<std::string>;

class PromptSessionTest : public ::testing::Test {
protected:
    void SetUp() override { session.start(std::nullopt, std::nullopt); }

    // Types a line at the prompt (or for input()) and presses Enter.
    void enter(const std::string& line) {
        console.input += line;
        session.submit(true);
    }
    void ends(StatementEnd end = {}) { session.statementEnded(end); }

    FakeConsole console;
    History history{""};
    PromptSession session{console, console, history};
};

TEST_F(PromptSessionTest, TypedStatementsRunOneAtATimeAndBlocksAreIndentedForTheUser) {
    EXPECT_EQ(console.text(), ">>> ");
    EXPECT_EQ(session.mode(), PromptMode::Prompt);
    EXPECT_TRUE(console.editable);

    enter("x = 1");
    EXPECT_EQ(console.ran, Lines{"x = 1"});
    EXPECT_EQ(session.mode(), PromptMode::Running);
    EXPECT_FALSE(console.editable);
    ends();
    EXPECT_EQ(console.text(), ">>> x = 1\n>>> ");
    EXPECT_TRUE(console.editable);

    // A block: each line that needs more gets the continuation prompt and its indentation.
    enter("for i in r:");
    ends(needsMore());
    EXPECT_EQ(console.input, "    ");
    enter("if i:");
    ends(needsMore());
    EXPECT_EQ(console.input, "        ");
    enter("print(i)");
    ends(needsMore());
    EXPECT_EQ(console.input, "        ");
    console.input.clear();
    enter("");
    console.print("0\n");
    ends();
    EXPECT_EQ(console.text(), ">>> x = 1\n>>> for i in r:\n...     if i:\n...         print(i)\n... \n0\n>>> ");
    EXPECT_EQ(console.ran, (Lines{"x = 1", "for i in r:", "    if i:", "        print(i)", ""}));
    EXPECT_EQ(history.entries(), (Lines{"x = 1", "for i in r:\n    if i:\n        print(i)"}));

    // A statement may change the prompts; without a text the old one stays.
    enter("sys.ps1 = 'In: '");
    ends(setsPrompt("In: "));
    enter("del sys.ps1");
    ends();
    EXPECT_TRUE(console.text().ends_with("In: del sys.ps1\nIn: ")) << console.text();
}

TEST_F(PromptSessionTest, PastedAndRecalledLinesRunAsIfTyped) {
    // Each line end runs the line before it, one statement after the other; the text after the
    // last line end stays in the input.
    session.paste("a = 1\nb = 2\nc");
    EXPECT_EQ(console.ran, Lines{"a = 1"});
    EXPECT_TRUE(session.linesWaiting());
    ends();
    EXPECT_EQ(console.ran, (Lines{"a = 1", "b = 2"}));
    ends();
    EXPECT_FALSE(session.linesWaiting());
    EXPECT_EQ(console.text(), ">>> a = 1\n>>> b = 2\n>>> c");
    EXPECT_EQ(session.mode(), PromptMode::Prompt);

    // Pasted into the middle of typed text: the first line joins it.
    console.input = "print(";
    session.paste("'x')\n");
    EXPECT_EQ(console.ran.back(), "print('x')");
    ends();

    // A block recalled from the history runs line by line and gets the empty line that ends it;
    // it was not typed, so nothing is indented.
    console.ran.clear();
    console.input = "for i in r:\n    print(i)";
    session.submit(true);
    ends(needsMore());
    EXPECT_EQ(console.input, "");
    ends(needsMore());
    ends();
    EXPECT_EQ(console.ran, (Lines{"for i in r:", "    print(i)", ""}));
    EXPECT_EQ(console.input, "");

    // Enter on an earlier line copies it, without its prompt, to the input.
    for (const auto& [line, copied] : {std::pair{">>> x = 1\n", "x = 1"}, std::pair{"...     y\n", "    y"},
                                       std::pair{"output line", "output line"}}) {
        session.recallLine(line);
        EXPECT_EQ(console.input, copied);
    }
}

TEST_F(PromptSessionTest, KeysTypedWhileAStatementRunsWaitForTheNextPrompt) {
    enter("slow()");
    session.typeAheadText("ab");
    session.typeAheadBackspace();
    session.typeAheadText("\xc3\xa9");  // é: two bytes, one Backspace
    session.typeAheadBackspace();
    session.typeAheadText("c");
    session.typeAheadLineEnd();
    session.typeAheadBackspace();  // nothing before a line end is in reach
    session.paste("d = 2\n");      // pasted text waits as well
    session.typeAheadText("e");
    EXPECT_EQ(session.typeAhead(), "ac\nd = 2\ne");
    EXPECT_EQ(console.ran, Lines{"slow()"});

    ends();
    EXPECT_EQ(console.ran, (Lines{"slow()", "ac"}));
    ends();
    EXPECT_EQ(console.ran, (Lines{"slow()", "ac", "d = 2"}));
    ends();
    EXPECT_EQ(console.input, "e");
    EXPECT_EQ(session.typeAhead(), "");

    // Escape drops what was typed ahead.
    console.input.clear();
    enter("slow()");
    session.typeAheadText("gone");
    session.typeAheadClear();
    ends();
    EXPECT_EQ(console.input, "");
}

TEST_F(PromptSessionTest, InterruptDropsTheStatementBeingTypedOrStopsTheRunningOne) {
    // At the prompt: the statement in progress goes, and the primary prompt comes back.
    enter("def f():");
    ends(needsMore());
    console.input = "    half";
    session.interrupt();
    EXPECT_EQ(console.drops, 1);
    EXPECT_EQ(console.interrupts, 0);
    EXPECT_EQ(console.text(), ">>> def f():\n...     half\nKeyboardInterrupt\n>>> ");

    // While a statement runs: it is interrupted, and what waits to run after it is dropped.
    session.paste("slow()\nnever()\n");
    session.typeAheadText("typed");
    session.interrupt();
    EXPECT_EQ(console.interrupts, 1);
    EXPECT_FALSE(session.linesWaiting());
    EXPECT_EQ(session.typeAhead(), "");
    console.print("KeyboardInterrupt\n");
    ends();
    EXPECT_EQ(console.ran, (Lines{"def f():", "slow()"}));
    EXPECT_TRUE(console.text().ends_with(">>> slow()\nKeyboardInterrupt\n>>> ")) << console.text();
}

TEST_F(PromptSessionTest, InputTakesATypedLineAWaitingPastedLineOrAnInterrupt) {
    // A line typed for input() answers its read.
    enter("name = input('? ')");
    console.print("? ");
    session.readRequested(1);
    EXPECT_EQ(session.mode(), PromptMode::Reading);
    EXPECT_TRUE(console.editable);
    enter("Ada");
    EXPECT_EQ(console.answers, (Answers{{1, "Ada"}}));
    EXPECT_EQ(session.mode(), PromptMode::Running);
    EXPECT_FALSE(console.editable);
    ends();
    EXPECT_EQ(console.text(), ">>> name = input('? ')\n? Ada\n>>> ");

    // Pasted lines answer reads in turn; what was typed ahead goes into the input line.
    console.answers.clear();
    session.paste("a = input()\nfrom paste\nb = input()\n");
    session.readRequested(2);
    EXPECT_EQ(console.answers, (Answers{{2, "from paste"}}));
    ends();
    session.typeAheadText("ahead");
    session.readRequested(3);
    EXPECT_EQ(session.mode(), PromptMode::Reading);
    EXPECT_EQ(console.input, "ahead");
    EXPECT_EQ(console.answers.size(), 1u);

    // Ctrl+C while it reads interrupts the statement; the read's end closes the line. A late
    // report of an earlier read changes nothing.
    session.interrupt();
    EXPECT_EQ(console.interrupts, 1);
    session.readInterrupted(2);
    EXPECT_EQ(session.mode(), PromptMode::Reading);
    session.readInterrupted(3);
    EXPECT_EQ(session.mode(), PromptMode::Running);
    ends();
    EXPECT_EQ(console.text(), ">>> name = input('? ')\n? Ada\n>>> a = input()\nfrom paste\n>>> b = input()\nahead\n>>> ");
}

TEST_F(PromptSessionTest, CloseWaitsForTheRunningStatementOrItsGrace) {
    // Idle: the window may go at once.
    EXPECT_FALSE(session.deferClose(false));
    EXPECT_EQ(console.interrupts + console.closes, 0);

    // A statement runs: it is interrupted and the window closes once it has ended.
    session.paste("slow()\nnever()\n");
    EXPECT_TRUE(session.deferClose(true));
    EXPECT_EQ(console.interrupts, 1);
    EXPECT_EQ(console.closes, 0);
    ends();
    EXPECT_EQ(console.closes, 1);
    EXPECT_EQ(console.ran, Lines{"slow()"});

    // A statement that does not end in time: the window goes after the grace, and a further
    // close request is not held up.
    enter("stuck()");
    EXPECT_TRUE(session.deferClose(true));
    session.closeGraceOver();
    EXPECT_EQ(console.closes, 2);
    EXPECT_TRUE(session.closeForced());
    EXPECT_FALSE(session.deferClose(true));
}

TEST_F(PromptSessionTest, ExitClosesAndDropsWhatWaits) {
    session.paste("exit()\nnever()\n");
    session.typeAheadText("typed");
    ends(exits());
    EXPECT_EQ(console.closes, 1);
    EXPECT_EQ(console.ran, Lines{"exit()"});
    EXPECT_EQ(session.typeAhead(), "");
    EXPECT_FALSE(session.linesWaiting());

    // A statement that reads after the close was asked for gets no line.
    session.readRequested(7);
    EXPECT_EQ(console.answers, (Answers{{7, std::nullopt}}));
}

TEST_F(PromptSessionTest, TheStartupScriptRunsBeforeTheFirstPromptAndKeepsWhatWasTyped) {
    console.input = "ty";
    session.runStartupScript();
    EXPECT_EQ(console.startupScripts, 1);
    EXPECT_EQ(session.mode(), PromptMode::Running);
    EXPECT_EQ(console.text(), "");
    console.print("from the script\n");
    session.typeAheadText("ped");
    session.startupScriptEnded({});
    EXPECT_EQ(console.text(), "from the script\n>>> typed");
    EXPECT_EQ(session.mode(), PromptMode::Prompt);
    EXPECT_EQ(console.closes, 0);

    // exit() in the start-up script closes the window.
    session.runStartupScript();
    session.startupScriptEnded(exits());
    EXPECT_EQ(console.closes, 1);
}

TEST_F(PromptSessionTest, HistoryIsBrowsedAndItsFirstProblemReported) {
    for (const char* line : {"a = 1", "b = 2"}) {
        enter(line);
        ends();
    }
    session.historyOlder();
    EXPECT_EQ(console.input, "b = 2");
    session.historyOlder();
    EXPECT_EQ(console.input, "a = 1");
    session.historyNewer();
    EXPECT_EQ(console.input, "b = 2");
    session.clearInput();
    EXPECT_EQ(console.input, "");
    session.historyNewer();  // browsing starts afresh: nothing newer
    EXPECT_EQ(console.input, "");

    History unwritable("/proc/valdane-no-such-dir/history");
    FakeConsole other;
    PromptSession withBadFile(other, other, unwritable);
    withBadFile.start(std::nullopt, std::nullopt);
    for (const char* line : {"x = 1", "y = 2"}) {
        other.input = line;
        withBadFile.submit(true);
        withBadFile.statementEnded({});
    }
    ASSERT_EQ(other.statuses.size(), 1u);
    EXPECT_NE(other.statuses[0], "");
    EXPECT_EQ(other.ran, (Lines{"x = 1", "y = 2"})) << "the lines run all the same";
}

}  // namespace
}  // namespace valdane::prompt
