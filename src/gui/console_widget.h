#pragma once
// The console widget: a styled-text control that works as an interactive Python console.
//
// It shows the interpreter's intro text and the prompts, lets the user edit only the current
// input, runs each line through the interpreter (in the namespace it was given), shows what
// the statements print, keeps an input history, completes names and shows call tips.
//
// What runs the statements is the window-free ConsoleInterpreter; the widget edits, shows and
// hands lines over. Its look is data (console_style.h).
//
// Threads: the widget lives on the GUI thread; typed statements run on the interpreter thread
// (StatementRunner), and the widget only hands them over and shows what comes back. It takes
// the GIL only at the prompt, for completion lists and call tips, and to build the interpreter.
#include <pybind11/pybind11.h>

#include <array>
#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <wx/stc/stc.h>
#include <wx/timer.h>

#include "console_model/history.h"
#include "console_model/output_text.h"
#include "gui/console_hub.h"
#include "interpreter/console_interpreter.h"
#include "interpreter/statement_runner.h"


namespace valdane::console {

struct ConsoleWidgetOptions {
    std::filesystem::path historyFile = History::defaultFile();  // empty: no history file
    bool runStartupScript = true;  // run the interpreter's start-up script (PYTHONSTARTUP)
};

class ConsoleWidget : public wxStyledTextCtrl, public ConsoleSink {
public:
    enum class Mode {
        Running,  // a statement runs (or the widget is being built): no input line
        Prompt,   // the user edits a statement line after ">>> " or "... "
        Reading,  // input() waits for a line typed after its prompt
    };

    // Builds one interpreter of `interpreterClass` over `locals` (a dict), handing it the
    // console's line reader and streams, then shows its intro text and the primary prompt.
    // An absent (null or None) class or namespace means the default interpreter or a new dict.
    ConsoleWidget(wxWindow* parent, wxWindowID id, pybind11::handle locals,
                  pybind11::handle interpreterClass, ConsoleWidgetOptions options = {});
    ~ConsoleWidget() override;

    // Auto-completion switches.
    bool autoComplete = true;
    bool autoCompleteIncludeMagic = true;
    bool autoCompleteIncludeSingle = true;
    bool autoCompleteIncludeDouble = true;

    // The console keeps at most this many lines: beyond it the oldest output goes, down to
    // four fifths of it, so that endless output cannot use up the memory.
    int scrollbackLines = 500'000;

    // Status-text hook: the widget reports status texts through it; its owner may replace it.
    std::function<void(const wxString&)> setStatusText = [](const wxString&) {};

    // The status bar's second field: the link, and "Running" with the seconds while a statement runs.
    std::function<void(const wxString&)> setRunStatusText = [](const wxString&) {};
    void setLinkStatus(const std::string& text);

    // Asked to close the window (exit() typed, or a close that had to wait for a statement).
    std::function<void()> requestWindowClose;

    // Points one of the language's standard streams at the console (true) or back at the
    // process's own stream (false).
    void redirect(StdStream stream, bool redirect) { interpreter_->redirect(stream, redirect); }

    // The interpreter without the window (shared with the script tick), and its Python object
    // (take the GIL to use that).
    ConsoleInterpreter& interpreter() { return *interpreter_; }
    std::shared_ptr<ConsoleInterpreter> sharedInterpreter() const { return interpreter_; }
    const pybind11::object& interp() const { return interpreter_->object(); }

    // When a statement runs or input() waits, the window must not go away under it: the close
    // is remembered, the statement is interrupted, and requestWindowClose runs once it has
    // ended, or after kCloseGrace when it does not end. Returns false when the console is idle
    // (or the grace has passed) and may close now.
    bool deferClose();
    static constexpr int kCloseGraceMs = 900;

    // Raises KeyboardInterrupt in the running statement (Ctrl+C, Ctrl+Break, the menu); at the
    // prompt, drops the statement in progress.
    void interrupt();

    // No statement runs or waits to run, and the prompt is shown.
    bool idle() const { return mode_ == Mode::Prompt && !runner_->busy() && pendingLines_.empty(); }
    StatementRunner& runner() { return *runner_; }
    // Text typed while a statement runs; it goes to the prompt (or to input()) afterwards.
    const std::string& typeAhead() const { return typeAhead_; }

    // Pastes text as if typed: each line end runs the line before it.
    void pasteText(const std::string& text);

    // Clears everything above the current prompt.
    void clearConsole();

    // For tests and tools.
    Mode mode() const { return mode_; }
    std::string inputText();  // the text after the prompt
    std::string allText();    // the whole console text, UTF-8
    History& history() { return history_; }

    // ConsoleSink
    void showOutput(std::vector<OutputChunk>& chunks) override;
    std::optional<std::string> readLine() override;
    bool runningStatement() const override { return mode_ == Mode::Running; }
    void repaintNow() override;

private:
    class Writable;

    void setUpKeys();
    void showIntroAndPrompt();
    void runStartupScript();

    // Editing area.
    bool selectionInInput();
    void moveCaretToInputEnd();
    void replaceInput(const std::string& text);
    void updateReadOnly();
    void appendStyled(std::string_view text, int style);
    void insertStyled(int pos, std::string_view text, int style);
    void deleteRange(int from, int to);
    void shiftEditLine(int delta);
    void trimScrollback();

    // Running.
    void writePrompt();
    void submitInput(bool typed);
    void runInputLoop(bool typed);
    void statementEnded(const StatementRunner::Result& result, const std::string& line, bool typed);
    void startupScriptEnded(const StatementRunner::Result& result, const std::string& typed);
    StatementRunner::Done onGuiThread(
        std::function<void(ConsoleWidget&, const StatementRunner::Result&)> then);
    void takeResult(const StatementRunner::Result& result);
    std::optional<std::string> readOnInterpreterThread();
    void beginRead(unsigned long read);
    void deliverRead(std::optional<std::string> line);
    void endInterruptedRead(unsigned long read);
    void typeAheadKey(wxKeyEvent& event);
    void finishRead();
    void afterStatement();
    void reportHistoryError(const std::string& error);
    void autoIndent(const std::string& previousLine);

    // Completion and call tips.
    void complete();
    void showCallTip();
    std::string textBeforeCaret();

    // Events.
    void onKeyDown(wxKeyEvent& event);
    void onChar(wxKeyEvent& event);
    void onCharAdded(wxStyledTextEvent& event);
    void onUpdateUi(wxStyledTextEvent& event);
    void onStartDrag(wxStyledTextEvent& event);
    void onDrop(wxStyledTextEvent& event);
    void onContextMenu(wxContextMenuEvent& event);
    void copyOrInterrupt();
    void pasteFromClipboard();

    std::shared_ptr<ConsoleInterpreter> interpreter_;
    ConsoleWidgetOptions options_;
    History history_;
    bool historyErrorShown_ = false;

    Mode mode_ = Mode::Running;
    bool more_ = false;            // the statement in progress needs more lines
    std::string ps1_ = ">>> ";
    std::string ps2_ = "... ";
    int promptStart_ = 0;          // where the input line's prompt begins
    int inputStart_ = 0;           // where the editable input begins
    bool syntheticNewline_ = false;  // a line end added after output that had none
    std::array<CarriageReturns, 2> carriageReturns_;

    std::deque<std::string> pendingLines_;  // pasted lines still to run
    std::string pendingTail_;               // pasted text after the last line end

    std::string typeAhead_;  // typed while a statement runs

    // input() on the interpreter thread: the GUI thread shows read `shownRead_` and hands its
    // line back through readReady_.
    std::mutex readMutex_;
    unsigned long activeRead_ = 0;  // the read the interpreter thread waits for; 0: none
    unsigned long readCount_ = 0;
    unsigned long shownRead_ = 0;   // GUI thread: the read that Reading mode answers
    std::optional<std::string> readResult_;
    WaitCancel readReady_;

    bool closeRequested_ = false;
    bool closeForced_ = false;
    wxTimer closeTimer_;
    wxTimer runClock_;  // updates the status while a statement runs
    std::chrono::steady_clock::time_point runStarted_;
    std::string linkStatus_;
    void showRunStatus();
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // GUI thread only
    std::unique_ptr<StatementRunner> runner_;  // last: goes first
};

}  // namespace valdane::console
