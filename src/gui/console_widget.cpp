/*
 * Ties the console's text control to the interpreter. Key, character, mouse, drag and menu events
 * become actions on the prompt session or edits of the document; lines to run go to a
 * StatementRunner on the interpreter thread, and its results are posted back to the GUI thread.
 * input() in a statement reads through the bridge, which the session answers from the console's
 * input line. Output is flushed before a statement starts, when it ends and when a read is shown,
 * so that it lands above the right prompt. A status text shows the link status and, away from the
 * prompt, how long the statement has run.
 */
#include "gui/console_widget.h"

#include <algorithm>
#include <utility>

#include <wx/clipbrd.h>
#include <wx/menu.h>

#include "gui/console_completion.h"
#include "gui/console_keys.h"
#include "interpreter/program_end.h"
#include "interpreter/program_module.h"
#include "prompt/input_line.h"

namespace py = pybind11;

namespace valdane::gui {

ConsoleWidget::ConsoleWidget(wxWindow* parent, wxWindowID id, py::handle locals,
                             py::handle interpreterClass, ConsoleWidgetOptions options)
    : wxStyledTextCtrl(parent, id, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE),
      options_(std::move(options)),
      history_(options_.historyFile),
      document_(*this),
      session_(document_, *this, history_),
      bridge_(poster_, {.requested = [this](std::uint64_t read) { readRequested(read); },
                        .interrupted = [this](std::uint64_t read) { session_.readInterrupted(read); }}) {
    document_.setUp();
    // A load error is kept and reported only from the posted task below, once the session has
    // started.
    const std::string historyError = history_.load();

    interpreter_ = std::make_shared<interpreter::ShellInterpreter>(interpreterClass, locals,
                                                        interpreter::ShellInterpreter::Options{});
    std::optional<std::string> primaryPrompt = interpreter_->primaryPrompt();
    std::optional<std::string> continuationPrompt = interpreter_->continuationPrompt();
    runner_ = std::make_unique<interpreter::StatementRunner>(*interpreter_);
    // Only a statement on the runner's own thread may read from the console; input() on any other
    // thread gets InputUnavailable.
    interpreter::setLineReader([this]() -> std::optional<std::string> {
        if (!runner_->onInterpreterThread()) {
            throw interpreter::InputUnavailable(
                "input() reads from the console only in statements typed at its prompt", false);
        }
        return bridge_.read(runner_->waitToken());
    });
    interpreter::WindowOutput::instance().attach(this);
    bindEvents();

    // The intro goes in before start(), so it sits above the first prompt.
    document_.appendOutput(interpreter_->introText());
    session_.start(std::move(primaryPrompt), std::move(continuationPrompt));
    // After the owner has set its hooks and redirected the streams: report a history problem
    // and run the start-up script, both into the console.
    poster_.post([this, historyError] {
        session_.reportHistoryError(historyError);
        if (options_.runStartupScript && session_.mode() == Mode::Prompt && interpreter_->hasStartupScript()) {
            session_.runStartupScript();
        }
    });
}

ConsoleWidget::~ConsoleWidget() {
    // Cleared first, so a later input() no longer calls into this widget.
    interpreter::setLineReader({});
    // A statement that did not end within the close's grace is left to the process's end at
    // once; otherwise the statement's thread is interrupted and has kThreadEndLimit to end.
    const bool overdue = runner_ && runner_->busy() && session_.closeForced();
    if (overdue) runner_->abandon();
    // When the statement was abandoned or finish() ran out of time, the runner and interpreter are
    // never freed, so nothing that a still-running thread uses is destroyed under it.
    if (runner_ && (overdue || !runner_->finish(interpreter::kThreadEndLimit))) {
        (void)runner_.release();
        new std::shared_ptr<interpreter::ShellInterpreter>(std::move(interpreter_));  // kept to the end
        interpreter::WindowOutput::instance().detach(this);
        return;
    }
    runner_.reset();
    interpreter::WindowOutput::instance().detach(this);
    // Releasing the interpreter drops Python objects, which needs a live Python.
    if (Py_IsInitialized()) {
        interpreter_.reset();
    } else {
        // Nothing can be released any more; the objects die with the process.
        new std::shared_ptr<interpreter::ShellInterpreter>(std::move(interpreter_));
    }
}

void ConsoleWidget::bindEvents() {
    Bind(wxEVT_KEY_DOWN, &ConsoleWidget::onKeyDown, this);
    Bind(wxEVT_CHAR, &ConsoleWidget::onChar, this);
    Bind(wxEVT_STC_CHARADDED, &ConsoleWidget::onCharAdded, this);
    // After each UI update the control is read-only again unless the selection lies in the input
    // line; Skip lets the control handle the event too.
    Bind(wxEVT_STC_UPDATEUI, [this](wxStyledTextEvent& event) {
        document_.updateReadOnly();
        event.Skip();
    });
    // Text may be dragged out of the console as a copy; it never moves.
    Bind(wxEVT_STC_START_DRAG, [](wxStyledTextEvent& event) {
        event.SetDragFlags(wxDrag_CopyOnly);
        event.Skip();
    });
    // A drop is pasted into the input, wherever it lands.
    Bind(wxEVT_STC_DO_DROP, [this](wxStyledTextEvent& event) {
        const std::string text = event.GetDragText().utf8_string();
        // wxDragNone keeps the control from inserting the text at the drop point; the paste is
        // posted so that it runs after the drop event is over.
        event.SetDragResult(wxDragNone);
        poster_.post([this, text] { session_.paste(text); });
    });
    Bind(wxEVT_CONTEXT_MENU, &ConsoleWidget::onContextMenu, this);
    // The X primary selection pastes with the middle button: into the input, never elsewhere.
    Bind(wxEVT_MIDDLE_DOWN, [](wxMouseEvent&) {});
    Bind(wxEVT_MIDDLE_UP, [this](wxMouseEvent&) { pasteFromClipboard(true); });
    runClock_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { showRunStatus(); });
    // One-shot: started by flushAfter(), it flushes the window output's pending frame once.
    outputFrame_.Bind(wxEVT_TIMER, [](wxTimerEvent&) { interpreter::WindowOutput::instance().flushFrame(); });
    // Whether the statement has ended or not, the window goes when the grace is over (a second
    // close request after an ended statement's own one finds the window gone).
    closeTimer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { session_.closeGraceOver(); });
}

bool ConsoleWidget::idle() const {
    // Idle means at the prompt, with no statement running and no lines waiting to run;
    // reportIdle() fires its watches only then.
    return session_.mode() == Mode::Prompt && !runner_->busy() && !session_.linesWaiting();
}

void ConsoleWidget::showOutput(std::vector<interpreter::OutputChunk>& chunks) {
    // A read of input() that ended without its line (interrupted) ends its input line before any
    // output is shown: the output written after the interrupt (its traceback) may come by the
    // frame timer before the posted news of the interrupt, and would otherwise land above the
    // prompt of input().
    if (session_.mode() == Mode::Reading && !bridge_.waiting(session_.shownRead()))
        session_.readInterrupted(session_.shownRead());
    document_.showOutput(chunks, scrollbackLines);
}

void ConsoleWidget::post(std::function<void()> work) { postToGui(std::move(work)); }

void ConsoleWidget::flushAfter(std::chrono::milliseconds delay) {
    // While the timer runs it is left as it is, so a burst of output is flushed once at the first
    // deadline; the delay is clamped to at least 1 ms.
    if (!outputFrame_.IsRunning()) outputFrame_.StartOnce(static_cast<int>(std::max<long long>(1, delay.count())));
}

// --- statements ---------------------------------------------------------------------------------

bool ConsoleWidget::runAsTyped(const std::string& statement, Ended ended) {
    // Only an empty primary prompt, or a running statement (where the text becomes typed ahead),
    // takes the statement; half-typed input or a continuation line makes the call return false.
    const bool atEmptyPrompt =
        session_.mode() == Mode::Prompt && !session_.continuing() && document_.inputText().empty();
    if (!atEmptyPrompt && session_.mode() != Mode::Running) return false;
    // The mark is taken before the paste, so transcriptSince() later starts with what this
    // statement adds.
    if (ended) runWatches_.push_back({document_.transcriptMark(), std::move(ended)});
    session_.paste(statement + "\n");
    reportIdle();  // in case nothing came to run
    return true;
}

void ConsoleWidget::reportIdle() {
    if (runWatches_.empty() || !idle()) return;
    // Swapped out first, so a callback that calls runAsTyped() again adds to a fresh list rather
    // than to the one being walked.
    std::vector<RunWatch> watches;
    watches.swap(runWatches_);
    for (RunWatch& watch : watches) watch.ended(document_.transcriptSince(watch.from));
}

void ConsoleWidget::runLine(const std::string& line) {
    startRunClock();
    showRunStatus();
    interpreter::WindowOutput::instance().flush();  // what other threads wrote before comes first
    // The result comes back through onGuiThread(), and statementEnded() then flushes the output
    // and shows the next prompt.
    runner_->push(line, onGuiThread([this](const interpreter::StatementRunner::Result& result) { statementEnded(result, false); }));
}

void ConsoleWidget::runStartupScript() {
    startRunClock();
    interpreter::WindowOutput::instance().flush();
    runner_->runStartupScript(
        onGuiThread([this](const interpreter::StatementRunner::Result& result) { statementEnded(result, true); }));
}

interpreter::StatementRunner::Done ConsoleWidget::onGuiThread(std::function<void(const interpreter::StatementRunner::Result&)> then) {
    // Called on the interpreter thread; the widget may be gone when the call comes.
    return [this, then = std::move(then)](const interpreter::StatementRunner::Result& result) {
        // The result is copied into the posted task, since the reference passed in is only good
        // for this call.
        poster_.post([then, result] { then(result); });
    };
}

void ConsoleWidget::statementEnded(const interpreter::StatementRunner::Result& result, bool startupScript) {
    runClock_.Stop();
    // An empty link status from the runner keeps the one already shown.
    if (!result.linkStatus.empty()) linkStatus_ = result.linkStatus;
    interpreter::WindowOutput::instance().flush();  // the statement's output comes before the prompt
    const prompt::StatementEnd end{.more = result.outcome.more,
                           .exit = result.outcome.exit,
                           .primaryPrompt = result.primaryPrompt,
                           .continuationPrompt = result.continuationPrompt};
    if (startupScript) {
        session_.startupScriptEnded(end);
    } else {
        session_.statementEnded(end);
    }
    showRunStatus();
    // Now that the prompt is back, a watch from runAsTyped() may fire.
    reportIdle();
}

void ConsoleWidget::readRequested(std::uint64_t read) {
    if (!bridge_.waiting(read)) return;  // interrupted before it was shown
    // Output written before input() asked appears above its prompt.
    interpreter::WindowOutput::instance().flush();
    session_.readRequested(read);
}

void ConsoleWidget::answerRead(std::uint64_t read, std::optional<std::string> line) {
    bridge_.answer(read, std::move(line));
}

void ConsoleWidget::closeWindow() {
    poster_.post([this] {
        if (requestWindowClose) {
            requestWindowClose();
        } else if (wxWindow* top = wxGetTopLevelParent(this)) {
            top->Close();
        }
    });
}

bool ConsoleWidget::deferClose() {
    // The session decides whether the close waits; when it does, a single grace timer runs, and
    // closeGraceOver() then lets the window go.
    if (!session_.deferClose(runner_->busy())) return false;
    if (!closeTimer_.IsRunning()) closeTimer_.StartOnce(kCloseGraceMs);
    return true;
}

// --- status bar ---------------------------------------------------------------------------------

void ConsoleWidget::setLinkStatus(const std::string& text) {
    linkStatus_ = text;
    showRunStatus();
}

void ConsoleWidget::startRunClock() {
    runStarted_ = std::chrono::steady_clock::now();
    // Ticks every 250 ms into showRunStatus().
    runClock_.Start(250);
}

void ConsoleWidget::showRunStatus() {
    // Away from the prompt, the link status is probed afresh on each call, so on each clock tick.
    if (linkProbe && session_.mode() != Mode::Prompt) linkStatus_ = linkProbe();
    std::string text = linkStatus_;
    if (session_.mode() != Mode::Prompt) {
        // 12.7 s after startRunClock() this gives 12, so the text reads "Running 12 s"; the cast
        // truncates.
        const auto seconds =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - runStarted_).count();
        if (!text.empty()) text += "   ";
        text += "Running " + std::to_string(seconds) + " s";
    }
    // Unchanged text is not set again, so the status bar is written only when the seconds or the
    // link status change.
    if (text == shownRunStatus_) return;
    shownRunStatus_ = text;
    setRunStatusText(wxString::FromUTF8(text));
}

// --- keys, menu, clipboard ----------------------------------------------------------------------

void ConsoleWidget::onKeyDown(wxKeyEvent& event) {
    const prompt::KeyContext context = document_.keyContext(session_.mode());
    // A key bound in the current context does its action and is not passed on to the control.
    if (const prompt::KeyBinding* row = prompt::findKeyBinding(tableKey(event.GetKeyCode()), tableModifiers(event.GetModifiers()), context)) {
        perform(row->action);
        return;
    }
    // The control does the rest: moving, selecting, typing, deleting within the input.
    if (session_.editing() && !context.completionListShown) document_.updateReadOnly();
    event.Skip();
}

void ConsoleWidget::perform(prompt::KeyAction action) {
    using A = prompt::KeyAction;
    switch (action) {
        case A::Nothing: break;
        case A::Copy: Copy(); break;
        case A::Cut: Cut(); break;
        case A::Paste: pasteFromClipboard(); break;
        case A::SelectAll: SelectAll(); break;
        case A::ClearConsole: clearConsole(); break;
        case A::ZoomIn: ZoomIn(); break;
        case A::ZoomOut: ZoomOut(); break;
        case A::ResetZoom: SetZoom(0); break;
        case A::Interrupt: interrupt(); break;
        case A::TypeAheadLineEnd: session_.typeAheadLineEnd(); break;
        case A::TypeAheadBackspace: session_.typeAheadBackspace(); break;
        case A::TypeAheadClear: session_.typeAheadClear(); break;
        case A::CopyLineToInput:
            CallTipCancel();
            // The whole line under the caret, output or earlier input, goes to the session.
            session_.recallLine(GetLine(LineFromPosition(GetCurrentPos())).utf8_string());
            break;
        case A::Submit:
            CallTipCancel();
            session_.submit(true);
            break;
        case A::Indent: document_.indent(); break;
        case A::Complete: complete(); break;
        case A::HistoryOlder: session_.historyOlder(); break;
        case A::HistoryNewer: session_.historyNewer(); break;
        case A::GoToInputStart: GotoPos(document_.inputStart()); break;
        case A::SelectToInputStart: SetCurrentPos(document_.inputStart()); break;
        case A::DeleteSelectedInput: document_.deleteSelectedInput(); break;
        case A::DeleteWord:
            // wordStartBefore gives an offset within the input text before the caret, and adding
            // inputStart makes it a document position: with the input starting at 100 and an
            // offset of 6, the deletion runs from 106 to the caret.
            document_.deleteBeforeCaret(document_.inputStart() +
                                        static_cast<int>(prompt::wordStartBefore(document_.textBeforeCaret())));
            break;
        case A::DeleteIndentStep:
            // indentStepBefore takes the length of the text before the caret and gives how far
            // back to delete from the caret.
            document_.deleteBeforeCaret(GetCurrentPos() -
                                        static_cast<int>(prompt::indentStepBefore(document_.textBeforeCaret().size())));
            break;
        case A::CloseCallTip: CallTipCancel(); break;
        case A::ClearInput: session_.clearInput(); break;
    }
}

void ConsoleWidget::onChar(wxKeyEvent& event) {
    const wxChar c = event.GetUnicodeKey();
    // Printable means a code point from the space upward, not DEL, typed without Ctrl or Alt;
    // Shift is allowed.
    const bool printable = c != WXK_NONE && c >= 32 && c != 127 && (event.GetModifiers() & (wxMOD_CONTROL | wxMOD_ALT)) == 0;
    if (!session_.editing()) {
        // Typed ahead, for the prompt that comes after the statement.
        if (printable) session_.typeAheadText(wxString(wxUniChar(c)).utf8_string());
        return;
    }
    // A printable key typed while the selection is outside the input first moves the caret to the
    // input's end, so typing anywhere goes into the input line.
    if (printable && !document_.selectionInInput()) document_.moveCaretToInputEnd();
    document_.updateReadOnly();
    event.Skip();
}

void ConsoleWidget::onCharAdded(wxStyledTextEvent& event) {
    // Only at the prompt and with the caret in the input: '(' opens a call tip, ')' closes it, and
    // '.' starts completion.
    if (session_.mode() != Mode::Prompt || GetCurrentPos() < document_.inputStart()) return;
    switch (event.GetKey()) {
        case '(': showCallTip(); break;
        case ')': CallTipCancel(); break;
        case '.': complete(); break;
        default: break;
    }
}

void ConsoleWidget::onContextMenu(wxContextMenuEvent&) {
    const prompt::KeyContext context = document_.keyContext(session_.mode());
    wxMenu menu;
    for (const prompt::MenuItem& item : prompt::contextMenu()) {
        if (item.action == prompt::KeyAction::Nothing) {
            menu.AppendSeparator();
            continue;
        }
        menu.Append(menuItemId(item.action), wxString::FromUTF8(prompt::menuLabel(item)));
        // Each item is enabled by its condition in the current key context.
        menu.Enable(menuItemId(item.action), prompt::holds(item.enabled, context));
    }
    const int chosen = GetPopupMenuSelectionFromUser(menu);
    // The chosen id is matched back to an action; a dismissed menu gives wxID_NONE, which matches
    // no item.
    for (const prompt::MenuItem& item : prompt::contextMenu()) {
        if (item.action != prompt::KeyAction::Nothing && menuItemId(item.action) == chosen) perform(item.action);
    }
}

void ConsoleWidget::pasteFromClipboard(bool primarySelection) {
    std::string text;
    {
        // The locker opens the clipboard for this block only; the primary selection is switched
        // back off before leaving, so later clipboard use gets the ordinary clipboard.
        wxClipboardLocker locker;
        if (!locker) return;
        if (primarySelection) wxTheClipboard->UsePrimarySelection(true);
        wxTextDataObject data;
        const bool got = wxTheClipboard->GetData(data);
        if (primarySelection) wxTheClipboard->UsePrimarySelection(false);
        if (!got) return;
        text = data.GetText().utf8_string();
    }
    session_.paste(text);
}

// --- completion ---------------------------------------------------------------------------------

void ConsoleWidget::complete() {
    // Only at the prompt and while autoComplete is set; the three include flags are passed on as
    // they are.
    if (session_.mode() != Mode::Prompt || !autoComplete) return;
    completeAtCaret(*this, document_, *interpreter_,
                    {autoCompleteIncludeMagic, autoCompleteIncludeSingle, autoCompleteIncludeDouble});
}

void ConsoleWidget::showCallTip() {
    if (session_.mode() == Mode::Prompt) showCallTipAtCaret(*this, document_, *interpreter_);
}

}  // namespace valdane::gui
