#include "gui/console_widget.h"

#include <poll.h>

#include <algorithm>
#include <utility>

#include <wx/app.h>
#include <wx/clipbrd.h>
#include <wx/menu.h>
#include <wx/thread.h>

#include "console_model/paste_text.h"
#include "gui/console_style.h"
#include "interpreter/console_python.h"

namespace py = pybind11;

namespace valdane::console {

namespace {

constexpr const char* kIndent = "    ";

constexpr int kInput = kInputStyle;
constexpr int kOutput = kOutputStyle;
constexpr int kError = kErrorStyle;
constexpr int kPrompt = kPromptStyle;

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r') {
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
            lines.push_back(std::move(line));
            line.clear();
        } else if (c == '\n') {
            lines.push_back(std::move(line));
            line.clear();
        } else {
            line.push_back(c);
        }
    }
    lines.push_back(std::move(line));
    return lines;
}

bool isWordChar(char c) {
    return c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           static_cast<unsigned char>(c) >= 0x80;
}

}  // namespace

// Lets the widget's own code change text that the user may not change; afterwards the text is
// read-only again wherever the user's selection is outside the input.
class ConsoleWidget::Writable {
public:
    explicit Writable(ConsoleWidget& widget) : widget_(widget) { widget_.SetReadOnly(false); }
    ~Writable() { widget_.updateReadOnly(); }
    Writable(const Writable&) = delete;
    Writable& operator=(const Writable&) = delete;

private:
    ConsoleWidget& widget_;
};

ConsoleWidget::ConsoleWidget(wxWindow* parent, wxWindowID id, py::handle locals,
                             py::handle interpreterClass, ConsoleWidgetOptions options)
    : wxStyledTextCtrl(parent, id, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE),
      options_(std::move(options)),
      history_(options_.historyFile) {
    applyConsoleStyle(*this);
    SetEOLMode(wxSTC_EOL_LF);
    SetUndoCollection(false);
    EmptyUndoBuffer();
    UsePopUp(wxSTC_POPUP_NEVER);
    setUpKeys();
    const std::string historyError = history_.load();

    interpreter_ = std::make_shared<ConsoleInterpreter>(interpreterClass, locals,
                                                        ConsoleInterpreter::Options{});
    const std::string intro = interpreter_->introText();
    ps1_ = interpreter_->primaryPrompt().value_or(ps1_);
    ps2_ = interpreter_->continuationPrompt().value_or(ps2_);
    runner_ = std::make_unique<StatementRunner>(*interpreter_);
    setLineReader([this]() -> std::optional<std::string> {
        if (!runner_->onInterpreterThread()) {
            throw InputUnavailable(
                "input() reads from the console only in statements typed at its prompt", false);
        }
        return readOnInterpreterThread();
    });
    ConsoleHub::instance().attach(this);

    Bind(wxEVT_KEY_DOWN, &ConsoleWidget::onKeyDown, this);
    Bind(wxEVT_CHAR, &ConsoleWidget::onChar, this);
    Bind(wxEVT_STC_CHARADDED, &ConsoleWidget::onCharAdded, this);
    Bind(wxEVT_STC_UPDATEUI, &ConsoleWidget::onUpdateUi, this);
    Bind(wxEVT_STC_START_DRAG, &ConsoleWidget::onStartDrag, this);
    Bind(wxEVT_STC_DO_DROP, &ConsoleWidget::onDrop, this);
    Bind(wxEVT_CONTEXT_MENU, &ConsoleWidget::onContextMenu, this);
    runClock_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { showRunStatus(); });
    // The X primary selection pastes with the middle button: into the input, never elsewhere.
    Bind(wxEVT_MIDDLE_DOWN, [](wxMouseEvent&) {});
    Bind(wxEVT_MIDDLE_UP, [this](wxMouseEvent&) {
        if (!wxTheClipboard->Open()) return;
        wxTheClipboard->UsePrimarySelection(true);
        wxTextDataObject data;
        const bool got = wxTheClipboard->GetData(data);
        wxTheClipboard->UsePrimarySelection(false);
        wxTheClipboard->Close();
        if (got) pasteText(data.GetText().utf8_string());
    });

    {
        Writable writable(*this);
        appendStyled(intro, kOutput);
        writePrompt();
    }
    // After the owner has set its hooks and redirected the streams: report a history problem
    // and run the start-up script, both into the console.
    CallAfter([this, historyError] {
        reportHistoryError(historyError);
        if (options_.runStartupScript) runStartupScript();
    });
}

ConsoleWidget::~ConsoleWidget() {
    setLineReader({});
    if (runner_ && runner_->busy() && closeForced_) {
        // The statement did not end: it is left to the process's end.
        runner_->abandon();
        (void)runner_.release();
        new std::shared_ptr<ConsoleInterpreter>(std::move(interpreter_));  // kept to the end
        ConsoleHub::instance().detach(this);
        return;
    }
    runner_.reset();
    ConsoleHub::instance().detach(this);
    if (Py_IsInitialized()) {
        interpreter_.reset();
    } else {
        // Nothing can be released any more; the objects die with the process.
        new std::shared_ptr<ConsoleInterpreter>(std::move(interpreter_));
    }
}

// --- keys ------------------------------------------------------------------------------------

void ConsoleWidget::setUpKeys() {
    // Commands of the text control that would change text outside the input, or undo output.
    for (int key : {'Z', 'Y', 'L', 'D', 'T', 'U'}) CmdKeyClear(key, wxSTC_KEYMOD_CTRL);
    for (int key : {'Z', 'L', 'U'}) CmdKeyClear(key, wxSTC_KEYMOD_CTRL | wxSTC_KEYMOD_SHIFT);
    CmdKeyClear(wxSTC_KEY_BACK, wxSTC_KEYMOD_ALT);
    CmdKeyClear(wxSTC_KEY_BACK, wxSTC_KEYMOD_ALT | wxSTC_KEYMOD_SHIFT);
    CmdKeyClear(wxSTC_KEY_BACK, wxSTC_KEYMOD_CTRL | wxSTC_KEYMOD_SHIFT);
}

// --- text and positions -------------------------------------------------------------------------

std::string ConsoleWidget::inputText() {
    const int end = GetLength();
    if (inputStart_ >= end) return {};
    wxCharBuffer buffer = GetTextRangeRaw(inputStart_, end);
    return std::string(buffer.data(), buffer.length());
}

std::string ConsoleWidget::allText() {
    wxCharBuffer buffer = GetTextRaw();
    return std::string(buffer.data(), buffer.length());
}

std::string ConsoleWidget::textBeforeCaret() {
    const int caret = GetCurrentPos();
    if (caret <= inputStart_) return {};
    wxCharBuffer buffer = GetTextRangeRaw(inputStart_, caret);
    return std::string(buffer.data(), buffer.length());
}

bool ConsoleWidget::selectionInInput() {
    return (mode_ == Mode::Prompt || mode_ == Mode::Reading) && GetSelectionStart() >= inputStart_;
}

void ConsoleWidget::updateReadOnly() { SetReadOnly(!selectionInInput()); }

void ConsoleWidget::moveCaretToInputEnd() {
    GotoPos(GetLength());
    updateReadOnly();
}

void ConsoleWidget::insertStyled(int pos, std::string_view text, int style) {
    if (text.empty()) return;
    const int length = static_cast<int>(text.size());
    SetTargetRange(pos, pos);
    ReplaceTargetRaw(text.data(), length);
    StartStyling(pos);
    SetStyling(length, style);
}

void ConsoleWidget::appendStyled(std::string_view text, int style) {
    insertStyled(GetLength(), text, style);
}

void ConsoleWidget::deleteRange(int from, int to) {
    if (to <= from) return;
    SetTargetRange(from, to);
    ReplaceTargetRaw("", 0);
}

void ConsoleWidget::shiftEditLine(int delta) {
    promptStart_ += delta;
    inputStart_ += delta;
}

void ConsoleWidget::replaceInput(const std::string& text) {
    Writable writable(*this);
    SetTargetRange(inputStart_, GetLength());
    ReplaceTargetRaw(text.data(), static_cast<int>(text.size()));
    StartStyling(inputStart_);
    SetStyling(static_cast<int>(text.size()), kInput);
    moveCaretToInputEnd();
    EnsureCaretVisible();
}

void ConsoleWidget::trimScrollback() {
    if (scrollbackLines <= 0 || GetLineCount() <= scrollbackLines) return;
    const int keep = std::max(1, scrollbackLines / 5 * 4);
    int cut = PositionFromLine(GetLineCount() - keep);
    if (mode_ != Mode::Running) cut = std::min(cut, promptStart_);
    if (cut <= 0) return;
    deleteRange(0, cut);
    shiftEditLine(-cut);
}

void ConsoleWidget::clearConsole() {
    if (mode_ == Mode::Running || promptStart_ <= 0) return;
    Writable writable(*this);
    const int cut = promptStart_;
    deleteRange(0, cut);
    shiftEditLine(-cut);
    syntheticNewline_ = false;
    updateReadOnly();
    EnsureCaretVisible();
}

// --- output -------------------------------------------------------------------------------------

void ConsoleWidget::showOutput(std::vector<OutputChunk>& chunks) {
    const int lastLine = GetLineCount() - 1;
    const bool follow = GetFirstVisibleLine() + LinesOnScreen() > VisibleFromDocLine(lastLine);
    Writable writable(*this);

    const bool editLine = mode_ != Mode::Running;
    if (editLine && syntheticNewline_) {
        // Output that had no line end continues its line; the prompt moves down again below.
        deleteRange(promptStart_ - 1, promptStart_);
        shiftEditLine(-1);
        syntheticNewline_ = false;
    }
    int at = editLine ? promptStart_ : GetLength();
    for (OutputChunk& chunk : chunks) {
        const bool error = chunk.stream == Stream::Err;
        CarriageReturns::Piece piece = carriageReturns_[error ? 1 : 0].apply(chunk.text);
        if (piece.eraseLine) {
            const int lineStart = PositionFromLine(LineFromPosition(at));
            if (lineStart < at) {
                deleteRange(lineStart, at);
                if (editLine) shiftEditLine(lineStart - at);
                at = lineStart;
            }
        }
        const int length = static_cast<int>(piece.text.size());
        insertStyled(at, piece.text, error ? kError : kOutput);
        if (editLine) shiftEditLine(length);
        at += length;
    }
    if (editLine && at > 0 && GetCharAt(at - 1) != '\n') {
        insertStyled(at, "\n", kOutput);
        shiftEditLine(1);
        syntheticNewline_ = true;
    }
    trimScrollback();

    if (mode_ == Mode::Running) {
        GotoPos(GetLength());
    }
    if (follow) {
        if (mode_ == Mode::Running || GetCurrentPos() >= promptStart_) {
            EnsureCaretVisible();
        } else {
            ScrollToLine(GetLineCount());
        }
    }
}

void ConsoleWidget::repaintNow() {
    Refresh(false);
    Update();
}

// --- running ------------------------------------------------------------------------------------

void ConsoleWidget::writePrompt() {
    Writable writable(*this);
    if (GetLength() > 0 && GetCharAt(GetLength() - 1) != '\n') appendStyled("\n", kOutput);
    promptStart_ = GetLength();
    appendStyled(more_ ? ps2_ : ps1_, kPrompt);
    inputStart_ = GetLength();
    syntheticNewline_ = false;
    mode_ = Mode::Prompt;
    moveCaretToInputEnd();
    EnsureCaretVisible();
}

void ConsoleWidget::submitInput(bool typed) {
    if (mode_ == Mode::Reading) {
        finishRead();
        return;
    }
    if (mode_ != Mode::Prompt) return;
    const std::string input = inputText();
    if (input.find_first_of("\r\n") != std::string::npos) {
        // Several lines in the input (dropped text): each runs as if typed.
        std::vector<std::string> lines = splitLines(input);
        // A block recalled from the history ends with its last indented line: the empty line
        // that ends it at the prompt comes with it.
        if (lines.size() > 1 && !lines.back().empty() && (lines.back()[0] == ' ' || lines.back()[0] == '\t')) {
            lines.emplace_back();
        }
        replaceInput(lines.front());
        for (std::size_t i = lines.size(); i-- > 1;) pendingLines_.push_front(lines[i]);
        typed = false;
    }
    runInputLoop(typed);
}

void ConsoleWidget::runInputLoop(bool typed) {
    const std::string line = inputText();
    {
        Writable writable(*this);
        GotoPos(GetLength());
        appendStyled("\n", kInput);
    }
    // A line at the continuation prompt belongs to the statement that the newest entry holds.
    reportHistoryError(more_ ? history_.extend(line) : history_.add(line));
    mode_ = Mode::Running;
    updateReadOnly();
    runStarted_ = std::chrono::steady_clock::now();
    runClock_.Start(1000);
    showRunStatus();
    ConsoleHub::instance().flush();  // what other threads wrote before comes first
    runner_->push(line, onGuiThread([line, typed](ConsoleWidget& widget, const StatementRunner::Result& result) {
        widget.statementEnded(result, line, typed);
    }));
}

StatementRunner::Done ConsoleWidget::onGuiThread(
    std::function<void(ConsoleWidget&, const StatementRunner::Result&)> then) {
    std::weak_ptr<bool> alive = alive_;
    return [this, alive, then = std::move(then)](const StatementRunner::Result& result) {
        // Posting never waits for the GUI thread; the widget may be gone when it comes.
        wxTheApp->CallAfter([this, alive, then, result] {
            if (alive.lock()) then(*this, result);
        });
    };
}

void ConsoleWidget::setLinkStatus(const std::string& text) {
    linkStatus_ = text;
    showRunStatus();
}

void ConsoleWidget::showRunStatus() {
    std::string text = linkStatus_;
    if (mode_ != Mode::Prompt) {
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                                 std::chrono::steady_clock::now() - runStarted_)
                                 .count();
        if (!text.empty()) text += "   ";
        text += "Running " + std::to_string(seconds) + " s";
    }
    setRunStatusText(wxString::FromUTF8(text));
}

void ConsoleWidget::takeResult(const StatementRunner::Result& result) {
    runClock_.Stop();
    if (!result.linkStatus.empty()) linkStatus_ = result.linkStatus;
    if (result.outcome.exit) closeRequested_ = true;
    // A statement may change sys.ps1 or sys.ps2; deleted or unprintable ones keep the old prompt.
    if (result.primaryPrompt) ps1_ = *result.primaryPrompt;
    if (result.continuationPrompt) ps2_ = *result.continuationPrompt;
    ConsoleHub::instance().flush();
    if (closeRequested_) {
        pendingLines_.clear();
        pendingTail_.clear();
        typeAhead_.clear();
    }
}

void ConsoleWidget::statementEnded(const StatementRunner::Result& result, const std::string& line,
                                   bool typed) {
    takeResult(result);
    more_ = result.outcome.more;
    writePrompt();
    showRunStatus();
    if (closeRequested_) {
        afterStatement();
        return;
    }
    if (!pendingLines_.empty()) {
        replaceInput(pendingLines_.front());
        pendingLines_.pop_front();
        runInputLoop(false);
        return;
    }
    if (!pendingTail_.empty()) {
        replaceInput(std::exchange(pendingTail_, {}));
    } else if (!typeAhead_.empty()) {
        // What was typed meanwhile goes on as if typed now.
        pasteText(std::exchange(typeAhead_, {}));
    } else if (typed && more_) {
        autoIndent(line);
    }
}

void ConsoleWidget::afterStatement() {
    if (!closeRequested_) return;
    CallAfter([this] {
        if (requestWindowClose) {
            requestWindowClose();
        } else if (wxWindow* top = wxGetTopLevelParent(this)) {
            top->Close();
        }
    });
}

void ConsoleWidget::runStartupScript() {
    if (mode_ != Mode::Prompt || !interpreter_->hasStartupScript()) return;
    // Run it as if it had been typed before the first prompt.
    const std::string typed = inputText();
    {
        Writable writable(*this);
        deleteRange(promptStart_, GetLength());
        if (syntheticNewline_) deleteRange(promptStart_ - 1, promptStart_);
    }
    mode_ = Mode::Running;
    runStarted_ = std::chrono::steady_clock::now();
    runClock_.Start(1000);
    ConsoleHub::instance().flush();
    runner_->runStartupScript(onGuiThread([typed](ConsoleWidget& widget, const StatementRunner::Result& result) {
        widget.startupScriptEnded(result, typed);
    }));
}

void ConsoleWidget::startupScriptEnded(const StatementRunner::Result& result, const std::string& typed) {
    takeResult(result);
    writePrompt();
    showRunStatus();
    replaceInput(typed + std::exchange(typeAhead_, {}));
    afterStatement();
}

std::optional<std::string> ConsoleWidget::readLine() {
    // The console reads lines only for statements, on the interpreter thread.
    return std::nullopt;
}

std::optional<std::string> ConsoleWidget::readOnInterpreterThread() {
    unsigned long read = 0;
    {
        std::lock_guard lock(readMutex_);
        read = ++readCount_;
        activeRead_ = read;
        readResult_.reset();
    }
    readReady_.reset();
    std::weak_ptr<bool> alive = alive_;
    // The prompt text of input() was posted before; this comes after it.
    wxTheApp->CallAfter([this, alive, read] {
        if (alive.lock()) beginRead(read);
    });
    WaitCancel& token = runner_->waitToken();
    pollfd fds[2] = {{readReady_.fd(), POLLIN, 0}, {token.fd(), POLLIN, 0}};
    for (;;) {
        const int r = ::poll(fds, 2, -1);
        if (r < 0) continue;  // EINTR
        if (fds[0].revents) break;
        if (fds[1].revents && token.takeWake()) {
            std::lock_guard lock(readMutex_);
            if (readResult_) break;  // the line came at the same moment
            activeRead_ = 0;
            wxTheApp->CallAfter([this, alive, read] {
                if (alive.lock()) endInterruptedRead(read);
            });
            return std::nullopt;
        }
    }
    std::lock_guard lock(readMutex_);
    activeRead_ = 0;
    readReady_.reset();
    return std::exchange(readResult_, std::nullopt);
}

void ConsoleWidget::beginRead(unsigned long read) {
    {
        std::lock_guard lock(readMutex_);
        if (activeRead_ != read) return;  // interrupted before it was shown
    }
    ConsoleHub::instance().flush();
    shownRead_ = read;
    if (closeRequested_) {
        deliverRead(std::nullopt);
        return;
    }
    if (!pendingLines_.empty()) {
        std::string line = std::move(pendingLines_.front());
        pendingLines_.pop_front();
        {
            Writable writable(*this);
            appendStyled(line + "\n", kInput);
            GotoPos(GetLength());
        }
        deliverRead(std::move(line));
        return;
    }
    promptStart_ = PositionFromLine(LineFromPosition(GetLength()));
    inputStart_ = GetLength();
    syntheticNewline_ = false;
    mode_ = Mode::Reading;
    std::string typed = std::exchange(pendingTail_, {}) + std::exchange(typeAhead_, {});
    moveCaretToInputEnd();
    EnsureCaretVisible();
    if (!typed.empty()) pasteText(typed);
}

void ConsoleWidget::deliverRead(std::optional<std::string> line) {
    if (mode_ == Mode::Reading) mode_ = Mode::Running;
    updateReadOnly();
    std::lock_guard lock(readMutex_);
    if (activeRead_ != shownRead_ || activeRead_ == 0) return;
    readResult_ = std::move(line);
    if (!readResult_) activeRead_ = 0;
    readReady_.cancel();
}

void ConsoleWidget::endInterruptedRead(unsigned long read) {
    if (mode_ != Mode::Reading || shownRead_ != read) return;
    {
        Writable writable(*this);
        GotoPos(GetLength());
        appendStyled("\n", kInput);
    }
    mode_ = Mode::Running;
    updateReadOnly();
}

void ConsoleWidget::finishRead() {
    if (mode_ != Mode::Reading) return;
    std::string line = inputText();
    {
        Writable writable(*this);
        GotoPos(GetLength());
        appendStyled("\n", kInput);
    }
    deliverRead(std::move(line));
}

void ConsoleWidget::interrupt() {
    if (mode_ == Mode::Running || mode_ == Mode::Reading) {
        // Like a terminal's Ctrl+C: what was typed ahead or pasted is dropped too.
        typeAhead_.clear();
        pendingLines_.clear();
        pendingTail_.clear();
        runner_->interrupt();
        return;
    }
    if (mode_ != Mode::Prompt) return;
    interpreter_->resetBuffer();
    pendingLines_.clear();
    pendingTail_.clear();
    history_.resetBrowsing();
    {
        Writable writable(*this);
        GotoPos(GetLength());
        appendStyled("\n", kInput);
        appendStyled("KeyboardInterrupt\n", kError);
    }
    more_ = false;
    writePrompt();
}

bool ConsoleWidget::deferClose() {
    if (closeForced_ || (mode_ == Mode::Prompt && !runner_->busy())) return false;
    closeRequested_ = true;
    interrupt();
    if (!closeTimer_.IsRunning()) {
        closeTimer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
            // Whether the statement has ended or not, the window goes now (a second close
            // request after an ended statement's own one finds the window gone).
            closeForced_ = true;
            afterStatement();
        });
        closeTimer_.StartOnce(kCloseGraceMs);
    }
    return true;
}

void ConsoleWidget::autoIndent(const std::string& previousLine) {
    const std::size_t end = previousLine.find_first_not_of(" \t");
    std::string indent = previousLine.substr(0, end == std::string::npos ? previousLine.size() : end);
    const std::size_t last = previousLine.find_last_not_of(" \t");
    if (last != std::string::npos && previousLine[last] == ':') indent += kIndent;
    if (!indent.empty()) replaceInput(indent);
}

void ConsoleWidget::reportHistoryError(const std::string& error) {
    if (error.empty() || historyErrorShown_) return;
    historyErrorShown_ = true;
    setStatusText(wxString::FromUTF8(error));
}

// --- paste, copy, interrupt ---------------------------------------------------------------------

void ConsoleWidget::pasteText(const std::string& text) {
    if (text.empty()) return;
    if (mode_ == Mode::Running) {
        typeAhead_ += text;
        return;
    }
    // At the prompt, pasted code runs as meant (blank lines in blocks, transcripts); input()
    // gets the lines as they are.
    std::vector<std::string> lines = splitLines(mode_ == Mode::Prompt ? preparePaste(text) : text);
    if (!selectionInInput()) moveCaretToInputEnd();
    {
        Writable writable(*this);
        const int start = GetSelectionStart();
        SetTargetRange(start, GetSelectionEnd());
        ReplaceTargetRaw(lines.front().data(), static_cast<int>(lines.front().size()));
        StartStyling(start);
        SetStyling(static_cast<int>(lines.front().size()), kInput);
        GotoPos(start + static_cast<int>(lines.front().size()));
    }
    updateReadOnly();
    if (lines.size() == 1) return;
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) pendingLines_.push_back(std::move(lines[i]));
    pendingTail_ += lines.back();
    submitInput(false);
}

void ConsoleWidget::pasteFromClipboard() {
    std::string text;
    {
        wxClipboardLocker locker;
        if (!locker) return;
        wxTextDataObject data;
        if (!wxTheClipboard->GetData(data)) return;
        text = data.GetText().utf8_string();
    }
    pasteText(text);
}

void ConsoleWidget::copyOrInterrupt() {
    if (GetSelectionStart() != GetSelectionEnd()) {
        Copy();
    } else {
        interrupt();
    }
}

// --- completion ---------------------------------------------------------------------------------

void ConsoleWidget::complete() {
    if (mode_ != Mode::Prompt || !autoComplete) return;
    const std::string before = textBeforeCaret();
    Completions completions = interpreter_->complete(before, autoCompleteIncludeMagic,
                                                     autoCompleteIncludeSingle,
                                                     autoCompleteIncludeDouble);
    std::string& prefix = completions.prefix;
    const std::vector<std::string>& names = completions.names;
    if (names.empty()) return;
    // What all candidates share beyond the typed prefix is inserted at once.
    std::string common = names.front();
    for (const std::string& name : names) {
        std::size_t n = 0;
        while (n < common.size() && n < name.size() && common[n] == name[n]) ++n;
        common.resize(n);
    }
    if (common.size() > prefix.size()) {
        Writable writable(*this);
        const std::string rest = common.substr(prefix.size());
        const int caret = GetCurrentPos();
        insertStyled(caret, rest, kInput);
        GotoPos(caret + static_cast<int>(rest.size()));
        prefix = common;
    }
    if (names.size() == 1 && names.front() == prefix) return;
    std::string list;
    for (const std::string& name : names) {
        if (!list.empty()) list += ' ';
        list += name;
    }
    AutoCompShow(static_cast<int>(prefix.size()), wxString::FromUTF8(list));
}

void ConsoleWidget::showCallTip() {
    if (mode_ != Mode::Prompt) return;
    std::string before = textBeforeCaret();
    if (!before.empty() && before.back() == '(') before.pop_back();
    const std::string tip = interpreter_->callTip(before);
    if (tip.empty()) return;
    CallTipShow(GetCurrentPos(), wxString::FromUTF8(tip));
}

// --- events -------------------------------------------------------------------------------------

void ConsoleWidget::onKeyDown(wxKeyEvent& event) {
    const int key = event.GetKeyCode();
    const int mods = event.GetModifiers();
    const bool plain = mods == wxMOD_NONE;
    const bool shift = mods == wxMOD_SHIFT;
    const bool ctrl = mods == wxMOD_CONTROL;
    const bool ctrlShift = mods == (wxMOD_CONTROL | wxMOD_SHIFT);

    if (AutoCompActive()) {
        event.Skip();  // the list takes arrows, Enter, Tab and Escape
        return;
    }
    if ((ctrl || ctrlShift) && key == 'C') {
        if (ctrlShift) {
            Copy();
        } else {
            copyOrInterrupt();
        }
        return;
    }
    if ((ctrl && key == 'V') || (shift && key == WXK_INSERT)) {
        pasteFromClipboard();
        return;
    }
    if (ctrl && key == 'X') {
        if (selectionInInput()) {
            Cut();
        } else {
            Copy();
        }
        return;
    }
    if (ctrl && key == 'A') {
        SelectAll();
        return;
    }
    if (ctrl && key == 'L') {
        clearConsole();
        return;
    }
    if ((ctrl || ctrlShift) && (key == '=' || key == '+' || key == WXK_NUMPAD_ADD)) {
        ZoomIn();
        return;
    }
    if (ctrl && (key == '-' || key == WXK_NUMPAD_SUBTRACT)) {
        ZoomOut();
        return;
    }
    if (ctrl && (key == '0' || key == WXK_NUMPAD0)) {
        SetZoom(0);
        return;
    }
    if (ctrl && (key == WXK_PAUSE || key == WXK_CANCEL)) {  // Ctrl+Break
        interrupt();
        return;
    }

    const bool editable = mode_ == Mode::Prompt || mode_ == Mode::Reading;
    if (!editable) {
        typeAheadKey(event);
        return;
    }
    const int caret = GetCurrentPos();
    const bool noSelection = GetSelectionStart() == GetSelectionEnd();
    switch (key) {
        case WXK_RETURN:
        case WXK_NUMPAD_ENTER:
            if (!(plain || shift)) break;
            CallTipCancel();
            if (mode_ == Mode::Prompt && noSelection && caret < promptStart_) {
                // Enter on an earlier line copies it into the input.
                const int line = LineFromPosition(caret);
                std::string text = GetLine(line).utf8_string();
                while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
                if (text.starts_with(ps1_)) {
                    text.erase(0, ps1_.size());
                } else if (text.starts_with(ps2_)) {
                    text.erase(0, ps2_.size());
                }
                replaceInput(text);
                return;
            }
            submitInput(true);
            return;
        case WXK_TAB:
            if (!plain) break;
            if (mode_ == Mode::Prompt && caret >= inputStart_) {
                const std::string before = textBeforeCaret();
                if (before.find_first_not_of(" \t") == std::string::npos) {
                    if (!selectionInInput()) moveCaretToInputEnd();
                    ReplaceSelection(kIndent);
                } else {
                    complete();
                }
                return;
            }
            break;
        case WXK_UP:
        case WXK_DOWN:
        case WXK_NUMPAD_UP:
        case WXK_NUMPAD_DOWN:
            if (plain && mode_ == Mode::Prompt && caret >= inputStart_) {
                const bool up = key == WXK_UP || key == WXK_NUMPAD_UP;
                // In a statement of several lines, Up and Down move between its lines first.
                const int line = LineFromPosition(caret);
                if (up ? line > LineFromPosition(inputStart_) : line < LineFromPosition(GetLength())) break;
                const std::optional<std::string> entry =
                    up ? history_.older(inputText()) : history_.newer(inputText());
                if (entry) replaceInput(*entry);
                return;
            }
            break;
        case WXK_HOME:
        case WXK_NUMPAD_HOME:
            if ((plain || shift) && caret >= inputStart_ &&
                LineFromPosition(caret) == LineFromPosition(inputStart_)) {
                if (shift) {
                    SetCurrentPos(inputStart_);
                } else {
                    GotoPos(inputStart_);
                }
                return;
            }
            break;
        case WXK_LEFT:
        case WXK_NUMPAD_LEFT:
            if (plain && noSelection && caret == inputStart_) return;
            break;
        case WXK_BACK: {
            if (!noSelection) {
                const int start = GetSelectionStart();
                const int end = GetSelectionEnd();
                if (start >= inputStart_) break;  // the control deletes the selection
                if (end > inputStart_) {
                    Writable writable(*this);
                    deleteRange(inputStart_, end);
                    GotoPos(inputStart_);
                }
                return;
            }
            if (caret <= inputStart_) return;
            const std::string before = textBeforeCaret();
            int from = caret - 1;
            if (ctrl) {
                std::size_t i = before.size();
                while (i > 0 && (before[i - 1] == ' ' || before[i - 1] == '\t')) --i;
                while (i > 0 && isWordChar(before[i - 1])) --i;
                if (i == before.size()) --i;
                from = inputStart_ + static_cast<int>(i);
            } else if (plain && mode_ == Mode::Prompt && !before.empty() &&
                       before.find_first_not_of(' ') == std::string::npos) {
                // In the indentation, Backspace removes one indentation step.
                const int width = static_cast<int>(before.size());
                from = caret - ((width - 1) % 4 + 1);
            } else {
                break;
            }
            Writable writable(*this);
            deleteRange(from, caret);
            GotoPos(from);
            return;
        }
        case WXK_DELETE:
        case WXK_NUMPAD_DELETE:
            if (noSelection && caret < inputStart_) return;
            if (!noSelection && GetSelectionStart() < inputStart_) {
                if (GetSelectionEnd() > inputStart_) {
                    Writable writable(*this);
                    deleteRange(inputStart_, GetSelectionEnd());
                    GotoPos(inputStart_);
                }
                return;
            }
            break;
        case WXK_ESCAPE:
            if (!plain) break;
            if (CallTipActive()) {
                CallTipCancel();
            } else if (mode_ == Mode::Prompt) {
                history_.resetBrowsing();
                replaceInput({});
            }
            return;
        default:
            break;
    }
    updateReadOnly();
    event.Skip();
}

void ConsoleWidget::onChar(wxKeyEvent& event) {
    const bool editable = mode_ == Mode::Prompt || mode_ == Mode::Reading;
    const wxChar c = event.GetUnicodeKey();
    const int mods = event.GetModifiers();
    const bool printable = c != WXK_NONE && c >= 32 && c != 127 && (mods & (wxMOD_CONTROL | wxMOD_ALT)) == 0;
    if (!editable) {
        if (printable) typeAhead_ += wxString(wxUniChar(c)).utf8_string();
        return;
    }
    if (printable && !selectionInInput()) moveCaretToInputEnd();
    updateReadOnly();
    event.Skip();
}

void ConsoleWidget::typeAheadKey(wxKeyEvent& event) {
    // While a statement runs, keys are kept for the prompt that comes after it, as a terminal
    // keeps them; printable characters arrive through onChar.
    const int key = event.GetKeyCode();
    const int mods = event.GetModifiers();
    if ((key == WXK_RETURN || key == WXK_NUMPAD_ENTER) && (mods == wxMOD_NONE || mods == wxMOD_SHIFT)) {
        typeAhead_ += '\n';
        return;
    }
    if (key == WXK_BACK && mods == wxMOD_NONE) {
        if (!typeAhead_.empty() && typeAhead_.back() != '\n') {
            std::size_t cut = typeAhead_.size() - 1;
            while (cut > 0 && (static_cast<unsigned char>(typeAhead_[cut]) & 0xC0) == 0x80) --cut;
            typeAhead_.resize(cut);
        }
        return;
    }
    if (key == WXK_ESCAPE && mods == wxMOD_NONE) {
        typeAhead_.clear();
        return;
    }
    event.Skip();  // scrolling, selecting and copying keys work as usual
}

void ConsoleWidget::onCharAdded(wxStyledTextEvent& event) {
    if (mode_ != Mode::Prompt || GetCurrentPos() < inputStart_) return;
    switch (event.GetKey()) {
        case '(':
            showCallTip();
            break;
        case ')':
            CallTipCancel();
            break;
        case '.':
            complete();
            break;
        default:
            break;
    }
}

void ConsoleWidget::onUpdateUi(wxStyledTextEvent& event) {
    updateReadOnly();
    event.Skip();
}

void ConsoleWidget::onStartDrag(wxStyledTextEvent& event) {
    // Text may be dragged out of the console as a copy; it never moves.
    event.SetDragFlags(wxDrag_CopyOnly);
    event.Skip();
}

void ConsoleWidget::onDrop(wxStyledTextEvent& event) {
    // A drop is pasted into the input, wherever it lands.
    const std::string text = event.GetDragText().utf8_string();
    event.SetDragResult(wxDragNone);
    CallAfter([this, text] { pasteText(text); });
}

void ConsoleWidget::onContextMenu(wxContextMenuEvent&) {
    wxMenu menu;
    menu.Append(wxID_COPY, "&Copy\tCtrl+C");
    menu.Append(wxID_PASTE, "&Paste\tCtrl+V");
    menu.Append(wxID_SELECTALL, "Select &All\tCtrl+A");
    menu.AppendSeparator();
    menu.Append(wxID_CLEAR, "C&lear Console\tCtrl+L");
    menu.AppendSeparator();
    menu.Append(wxID_STOP, "&Interrupt\tCtrl+C");
    const bool editable = mode_ == Mode::Prompt || mode_ == Mode::Reading;
    menu.Enable(wxID_STOP, mode_ != Mode::Prompt);
    menu.Enable(wxID_COPY, GetSelectionStart() != GetSelectionEnd());
    menu.Enable(wxID_PASTE, editable);
    menu.Enable(wxID_CLEAR, editable);
    switch (GetPopupMenuSelectionFromUser(menu)) {
        case wxID_COPY:
            Copy();
            break;
        case wxID_PASTE:
            pasteFromClipboard();
            break;
        case wxID_SELECTALL:
            SelectAll();
            break;
        case wxID_CLEAR:
            clearConsole();
            break;
        case wxID_STOP:
            interrupt();
            break;
        default:
            break;
    }
}

}  // namespace valdane::console
