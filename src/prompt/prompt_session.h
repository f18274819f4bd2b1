#pragma once
// The console's statement life cycle and input state, without a window or Python.
//
// The session decides what happens when the user submits a line, pastes text, types while a
// statement runs, interrupts or closes, and when a statement ends or input() asks for a line.
// It keeps the lines still to run (pasted or recalled text), what was typed ahead, the prompts
// and whether the window is to close. It changes the text only through PromptView and starts,
// interrupts and answers statements only through StatementHost, so that it can be driven by a
// test as well as by the window.
//
// One statement runs at a time: the session hands over a line and waits for statementEnded()
// before it hands over the next. All calls come on one thread (the GUI thread).
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "prompt/prompt_mode.h"
#include "prompt/history.h"

namespace valdane::prompt {

// The text of the console: a transcript that only grows, and after it the input line.
class PromptView {
public:
    virtual ~PromptView() = default;

    // The text of the input line (after its prompt).
    virtual std::string inputText() = 0;
    // The input line takes typing (true) or there is none (false).
    virtual void setEditable(bool editable) = 0;
    // Starts a new input line with the prompt, on a line of its own.
    virtual void showPrompt(const std::string& prompt) = 0;
    // Replaces the input line's text; the caret goes to its end.
    virtual void replaceInput(const std::string& text) = 0;
    // Puts text where the caret is in the input line (in place of a selection there).
    virtual void insertInput(const std::string& text) = 0;
    // The input line is done: it ends with a line end and becomes transcript.
    virtual void endInputLine() = 0;
    // Adds a line as if it had been typed and ended (a pasted line that answers input()).
    virtual void echoInputLine(const std::string& line) = 0;
    // Adds an error text to the transcript.
    virtual void showError(const std::string& text) = 0;
    // input() reads: the input line starts at the end of the transcript, after its prompt text.
    virtual void openReadLine() = 0;
    // Takes the prompt (and a line end added after output without one) away again.
    virtual void removePrompt() = 0;
    // While a statement runs: shows what was typed ahead where it will run (after the output,
    // as a terminal shows it); "" shows nothing. The next prompt or read line takes its place.
    virtual void showTypeAhead(const std::string& /*text*/) {}
};

// What runs the statements. Each call returns at once; the end comes back through the
// session's statementEnded(), startupScriptEnded(), readRequested() and readInterrupted().
class StatementHost {
public:
    virtual ~StatementHost() = default;

    // Adds a line to the statement in progress and runs the statement once it is complete.
    virtual void runLine(const std::string& line) = 0;
    virtual void runStartupScript() = 0;
    // Raises KeyboardInterrupt in what runs (and ends a wait of input()).
    virtual void interruptStatement() = 0;
    // Forgets the lines of the statement in progress (nothing runs).
    virtual void dropStatement() = 0;
    // Answers read `read` of input(); nothing means that the read was interrupted.
    virtual void answerRead(std::uint64_t read, std::optional<std::string> line) = 0;
    // The window is to close (soon, not from inside this call).
    virtual void closeWindow() = 0;
    // A one-line note for the status bar.
    virtual void showStatus(const std::string& text) = 0;
};

// How a statement ended, as far as the session is concerned.
struct StatementEnd {
    bool more = false;  // the statement needs more lines
    bool exit = false;  // it asked the program to end (exit())
    // The prompts after the statement (it may change sys.ps1 and sys.ps2); nothing keeps the old one.
    std::optional<std::string> primaryPrompt;
    std::optional<std::string> continuationPrompt;
};

class PromptSession {
public:
    PromptSession(PromptView& view, StatementHost& host, History& history);

    PromptMode mode() const { return mode_; }
    // The read of input() that the input line answers while the mode is Reading.
    std::uint64_t shownRead() const { return shownRead_; }
    bool editing() const { return mode_ != PromptMode::Running; }
    // Lines that wait to run (pasted, recalled or typed ahead).
    bool linesWaiting() const { return !pendingLines_.empty(); }
    // A statement of several lines is open: the continuation prompt asks for its next line.
    bool continuing() const { return more_; }
    // Text typed while a statement runs; it goes to the prompt (or to input()) afterwards.
    const std::string& typeAhead() const { return typeAhead_; }
    const std::string& primaryPrompt() const { return ps1_; }
    const std::string& continuationPrompt() const { return ps2_; }

    // Shows the first prompt.
    void start(std::optional<std::string> primaryPrompt, std::optional<std::string> continuationPrompt);

    // Enter: runs the input line (at the prompt) or answers input() (while it reads). A line that
    // holds several lines (dropped or recalled text) runs line by line. `typed`: the user typed
    // it, so a block's next line is indented for them.
    void submit(bool typed);
    // Pastes text as if typed: each line end runs the line before it; while a statement runs,
    // the text waits for the next prompt.
    void paste(const std::string& text);

    // Ctrl+C: at the prompt drops the statement in progress; while a statement runs, raises
    // KeyboardInterrupt in it and drops what was typed ahead or pasted, as a terminal does.
    void interrupt();

    // The window asks to close. Returns false when it may close now; otherwise the statement is
    // interrupted and the window closes once it has ended (or once closeGraceOver() came).
    bool deferClose(bool statementRunning);
    // The statement did not end in time: the window goes whatever it does.
    void closeGraceOver();
    bool closeForced() const { return closeForced_; }

    void statementEnded(const StatementEnd& end);

    // The start-up script runs as if it had been typed before the first prompt; what the user
    // typed at that prompt meanwhile is kept.
    void runStartupScript();
    void startupScriptEnded(const StatementEnd& end);

    // input() asks for a line (read `read`): a waiting pasted line answers it, else the user types one.
    void readRequested(std::uint64_t read);
    // The read was interrupted before a line came.
    void readInterrupted(std::uint64_t read);

    // Keys while a statement runs: kept for the prompt that comes after it.
    void typeAheadText(const std::string& text);
    void typeAheadLineEnd();
    void typeAheadBackspace();
    void typeAheadClear();

    // Up and Down at the prompt: the next older or newer statement of the history.
    void historyOlder();
    void historyNewer();
    // Escape at the prompt: an empty input line, and history browsing starts afresh.
    void clearInput();
    // Enter on an earlier line of the transcript: that line (without its prompt) to the input.
    void recallLine(const std::string& transcriptLine);

    // Shows the first problem with the history file in the status bar; later ones are not shown.
    void reportHistoryError(const std::string& error);

private:
    void writePrompt();
    void runInputLine(bool typed);
    void takeEnd(const StatementEnd& end);
    void closeIfRequested();
    void answerRead(std::optional<std::string> line);
    void dropWaitingText();

    PromptView& view_;
    StatementHost& host_;
    History& history_;

    PromptMode mode_ = PromptMode::Running;
    bool more_ = false;  // the statement in progress needs more lines
    std::string ps1_ = ">>> ";
    std::string ps2_ = "... ";

    std::string runningLine_;   // the line that runs, and whether it was typed
    bool runningTyped_ = false;
    std::string startupInput_;  // typed at the first prompt before the start-up script ran

    std::deque<std::string> pendingLines_;  // pasted lines still to run
    std::string pendingTail_;               // pasted text after the last line end
    std::string typeAhead_;                 // typed while a statement runs

    std::uint64_t shownRead_ = 0;  // the read of input() that the input line answers

    bool closeRequested_ = false;
    bool closeForced_ = false;
    bool historyErrorShown_ = false;
};

}  // namespace valdane::prompt
