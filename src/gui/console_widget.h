#pragma once
// The console widget: a styled-text control that works as an interactive Python console.
//
// It shows the interpreter's intro text and the prompts, lets the user edit only the input line,
// runs each line through the interpreter (in the namespace it was given), shows what the
// statements print, keeps an input history, completes names and shows call tips.
//
// The widget wires parts together: the session (prompt_session.h) decides what a submitted
// line, a paste, an interrupt or a close does; the document (console_document.h) holds the
// text; the key table (key_bindings.h) says what a key does; the statement runner runs the
// statements on the interpreter thread, and the input bridge hands input() its lines.
//
// Threads: the widget lives on the GUI thread and never waits for the interpreter thread. It
// takes the GIL only at the prompt, for completion lists and call tips, and to build the
// interpreter. What other threads report comes back through postToGui.
#include <pybind11/pybind11.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <wx/stc/stc.h>
#include <wx/timer.h>

#include "gui/console_document.h"
#include "gui/input_bridge.h"
#include "gui/post_to_gui.h"
#include "interpreter/shell_interpreter.h"
#include "interpreter/statement_runner.h"
#include "interpreter/window_output.h"
#include "prompt/history.h"
#include "prompt/prompt_session.h"

namespace valdane::gui {

struct ConsoleWidgetOptions {
    std::filesystem::path historyFile = prompt::History::defaultFile();  // empty: no history file
    bool runStartupScript = true;  // run the interpreter's start-up script (PYTHONSTARTUP)
};

class ConsoleWidget : public wxStyledTextCtrl, public interpreter::OutputView, private prompt::StatementHost {
public:
    using Mode = prompt::PromptMode;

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

    // The console keeps at least this many lines that the user can scroll back through; past a
    // tenth more the oldest output goes, so that endless output cannot use up the memory.
    static constexpr int kScrollbackLines = 25'000;
    int scrollbackLines = kScrollbackLines;

    // Status-text hook: the widget reports status texts through it; its owner may replace it.
    std::function<void(const wxString&)> setStatusText = [](const wxString&) {};

    // The status bar's second field: the link, and "Running" with the seconds while a statement runs.
    std::function<void(const wxString&)> setRunStatusText = [](const wxString&) {};
    void setLinkStatus(const std::string& text);
    // Read on the GUI thread while a statement runs, to keep the link field current; it must
    // never wait (for the link lock or the GIL).
    std::function<std::string()> linkProbe;

    // Asked to close the window (exit() typed, or a close that had to wait for a statement).
    std::function<void()> requestWindowClose;

    // Points one of the language's standard streams at the console (true) or back at the
    // process's own stream (false).
    void redirect(interpreter::StdStream stream, bool redirect) { interpreter_->redirect(stream, redirect); }

    // The interpreter without the window (shared with the script tick), and its Python object
    // (take the GIL to use that).
    interpreter::ShellInterpreter& interpreter() { return *interpreter_; }
    std::shared_ptr<interpreter::ShellInterpreter> sharedInterpreter() const { return interpreter_; }
    const pybind11::object& interp() const { return interpreter_->object(); }

    // When a statement runs or input() waits, the window must not go away under it: the close
    // is remembered, the statement is interrupted, and requestWindowClose runs once it has
    // ended, or after kCloseGraceMs when it does not end. Returns false when the console is idle
    // (or the grace has passed) and may close now.
    bool deferClose();
    static constexpr int kCloseGraceMs = 900;

    // Raises KeyboardInterrupt in the running statement (Ctrl+C, Ctrl+Break, the menu); at the
    // prompt, drops the statement in progress.
    void interrupt() { session_.interrupt(); }

    // No statement runs or waits to run, and the prompt is shown.
    bool idle() const;
    interpreter::StatementRunner& runner() { return *runner_; }
    // Text typed while a statement runs; it goes to the prompt (or to input()) afterwards.
    const std::string& typeAhead() const { return session_.typeAhead(); }

    // Pastes text as if typed: each line end runs the line before it.
    void pasteText(const std::string& text) { session_.paste(text); }

    // Clears everything above the current prompt.
    void clearConsole() { document_.clear(); }

    // For tests and tools.
    Mode mode() const { return session_.mode(); }
    std::string inputText() { return document_.inputText(); }  // the text after the prompt
    // Runs a statement as if typed and entered: at an empty prompt at once, after the running
    // statement when one runs. False (nothing done) while the user has a line half typed, a
    // block open at the continuation prompt, or input() waits for a line. `ended`, when given,
    // is called once the console is idle at its prompt again, with what it showed from the
    // statement on: the statement's line, its output and a traceback.
    using Ended = std::function<void(const std::string& shown)>;
    bool runAsTyped(const std::string& statement, Ended ended = {});
    std::string allText() { return document_.allText(); }      // the whole console text, UTF-8
    prompt::History& history() { return history_; }

    // OutputView
    void showOutput(std::vector<interpreter::OutputChunk>& chunks) override;
    void flushAfter(std::chrono::milliseconds delay) override;
    void post(std::function<void()> work) override;

private:
    // StatementHost
    void runLine(const std::string& line) override;
    void runStartupScript() override;
    void interruptStatement() override { runner_->interrupt(); }
    void dropStatement() override { interpreter_->resetBuffer(); }
    void answerRead(std::uint64_t read, std::optional<std::string> line) override;
    void closeWindow() override;
    void showStatus(const std::string& text) override { setStatusText(wxString::FromUTF8(text)); }

    void bindEvents();
    interpreter::StatementRunner::Done onGuiThread(std::function<void(const interpreter::StatementRunner::Result&)> then);
    void statementEnded(const interpreter::StatementRunner::Result& result, bool startupScript);
    void readRequested(std::uint64_t read);
    void startRunClock();
    void showRunStatus();
    // Calls the `ended` of runAsTyped() once nothing runs or waits to run.
    void reportIdle();

    // Keys, menu and mouse.
    void onKeyDown(wxKeyEvent& event);
    void onChar(wxKeyEvent& event);
    void onCharAdded(wxStyledTextEvent& event);
    void onContextMenu(wxContextMenuEvent& event);
    void perform(prompt::KeyAction action);
    void pasteFromClipboard(bool primarySelection = false);

    // Completion and call tips.
    void complete();
    void showCallTip();

    // Destroyed last, in this order from the bottom up: the runner first (it stops the
    // interpreter thread, which may use the bridge and post to the poster), the poster last.
    GuiPoster poster_;
    std::shared_ptr<interpreter::ShellInterpreter> interpreter_;
    ConsoleWidgetOptions options_;
    prompt::History history_;
    ConsoleDocument document_;
    prompt::PromptSession session_;
    InputBridge bridge_;

    wxTimer closeTimer_;
    wxTimer runClock_;  // updates the status while a statement runs
    wxTimer outputFrame_;  // the next batch of output
    std::chrono::steady_clock::time_point runStarted_;
    std::string linkStatus_;
    std::string shownRunStatus_;
    struct RunWatch {
        long long from;  // ConsoleDocument::transcriptMark()
        Ended ended;
    };
    std::vector<RunWatch> runWatches_;
    std::unique_ptr<interpreter::StatementRunner> runner_;  // last: goes first
};

}  // namespace valdane::gui
