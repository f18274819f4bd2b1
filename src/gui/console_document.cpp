#include "gui/console_document.h"

#include <algorithm>

#include <wx/stc/stc.h>

#include "prompt/input_line.h"
#include "gui/console_style.h"

namespace valdane::gui {

// Lets the console's own code change text that the user may not change; afterwards the text is
// read-only again wherever the user's selection is outside the input.
class ConsoleDocument::Writable {
public:
    explicit Writable(ConsoleDocument& document) : document_(document) { document_.text_.SetReadOnly(false); }
    ~Writable() { document_.updateReadOnly(); }
    Writable(const Writable&) = delete;
    Writable& operator=(const Writable&) = delete;

private:
    ConsoleDocument& document_;
};

ConsoleDocument::ConsoleDocument(wxStyledTextCtrl& text) : text_(text) {}

void ConsoleDocument::setUp() {
    applyConsoleStyle(text_);
    text_.SetEOLMode(wxSTC_EOL_LF);
    text_.SetUndoCollection(false);
    text_.EmptyUndoBuffer();
    text_.UsePopUp(wxSTC_POPUP_NEVER);
    // Commands of the control that would change text outside the input, or undo output.
    for (int key : {'Z', 'Y', 'L', 'D', 'T', 'U'}) text_.CmdKeyClear(key, wxSTC_KEYMOD_CTRL);
    for (int key : {'Z', 'L', 'U'}) text_.CmdKeyClear(key, wxSTC_KEYMOD_CTRL | wxSTC_KEYMOD_SHIFT);
    text_.CmdKeyClear(wxSTC_KEY_BACK, wxSTC_KEYMOD_ALT);
    text_.CmdKeyClear(wxSTC_KEY_BACK, wxSTC_KEYMOD_ALT | wxSTC_KEYMOD_SHIFT);
    text_.CmdKeyClear(wxSTC_KEY_BACK, wxSTC_KEYMOD_CTRL | wxSTC_KEYMOD_SHIFT);
}

// --- text and positions -------------------------------------------------------------------------

std::string ConsoleDocument::inputText() {
    const int end = text_.GetLength();
    if (inputStart_ >= end) return {};
    wxCharBuffer buffer = text_.GetTextRangeRaw(inputStart_, end);
    return std::string(buffer.data(), buffer.length());
}

long long ConsoleDocument::transcriptMark() { return droppedFromTop_ + outputEnd(); }

std::string ConsoleDocument::transcriptSince(long long mark) {
    const int from = static_cast<int>(std::max(0LL, mark - droppedFromTop_));
    const int to = outputEnd();
    if (from >= to) return {};
    wxCharBuffer buffer = text_.GetTextRangeRaw(from, to);
    return std::string(buffer.data(), buffer.length());
}

std::string ConsoleDocument::allText() {
    wxCharBuffer buffer = text_.GetTextRaw();
    return std::string(buffer.data(), buffer.length());
}

std::string ConsoleDocument::textBeforeCaret() {
    const int caret = text_.GetCurrentPos();
    if (caret <= inputStart_) return {};
    wxCharBuffer buffer = text_.GetTextRangeRaw(inputStart_, caret);
    return std::string(buffer.data(), buffer.length());
}

prompt::KeyContext ConsoleDocument::keyContext(prompt::PromptMode mode) {
    prompt::KeyContext context;
    context.mode = mode;
    context.completionListShown = text_.AutoCompActive();
    context.callTipShown = text_.CallTipActive();
    context.caret = text_.GetCurrentPos();
    context.selectionStart = text_.GetSelectionStart();
    context.selectionEnd = text_.GetSelectionEnd();
    context.promptStart = promptStart_;
    context.inputStart = inputStart_;
    context.caretLine = text_.LineFromPosition(context.caret);
    context.inputFirstLine = text_.LineFromPosition(inputStart_);
    context.lastLine = text_.LineFromPosition(text_.GetLength());
    context.beforeCaret = textBeforeCaret();
    return context;
}

bool ConsoleDocument::selectionInInput() { return editable_ && text_.GetSelectionStart() >= inputStart_; }

void ConsoleDocument::updateReadOnly() { text_.SetReadOnly(!selectionInInput()); }

void ConsoleDocument::setEditable(bool editable) {
    editable_ = editable;
    updateReadOnly();
}

void ConsoleDocument::layOutRows(bool always) {
    // The control wraps long lines into rows lazily, in idle time, and until then counts each as
    // one row: scrolled by those counts, the view would stop short of the end, the more so the
    // more lines wrap. Making the last line visible wraps every line that waits to be wrapped; it
    // does not scroll. Only a line that wraps makes this needed. A change at the top (the oldest
    // lines going) leaves the whole text waiting, so while output runs into a long scroll-back
    // the idle wrapping does it; the prompt and the input line (`always`) lay it out at once.
    if (!wrapsRows_ || text_.GetWrapMode() == wxSTC_WRAP_NONE) return;
    if (!always && text_.GetLineCount() > kLayOutWhileOutputLines) return;
    text_.EnsureVisible(text_.GetLineCount() - 1);
}

std::size_t ConsoleDocument::viewColumns() {
    const int charWidth = std::max(1, text_.TextWidth(kOutputStyle, "W"));
    return static_cast<std::size_t>(std::max(1, text_.GetClientSize().x / charWidth));
}

void ConsoleDocument::noteLongLines(std::string_view text, std::size_t columns) {
    // A line longer than the view is wide, in characters of the output's font, wraps.
    if (wrapsRows_) return;
    std::size_t run = 0;
    for (const char c : text) {
        run = c == '\n' ? 0 : run + 1;
        if (run > columns) {
            wrapsRows_ = true;
            return;
        }
    }
}

void ConsoleDocument::showCaret(bool always) {
    layOutRows(always);
    text_.EnsureCaretVisible();
}

void ConsoleDocument::moveCaretToInputEnd() {
    text_.GotoPos(text_.GetLength());
    updateReadOnly();
}

void ConsoleDocument::insertStyled(int pos, std::string_view text, int style) {
    // In pieces of at most kInsertPiece bytes: the control's time for one insertion grows faster
    // than its length (a megabyte at once takes a second, in 64 KB pieces some 20 ms).
    constexpr std::size_t kInsertPiece = 64u << 10;
    while (!text.empty()) {
        std::size_t cut = text.size();
        if (cut > kInsertPiece) {
            const std::size_t lineEnd = text.rfind('\n', kInsertPiece - 1);
            cut = lineEnd == std::string_view::npos ? kInsertPiece : lineEnd + 1;
            // Never inside a UTF-8 sequence.
            while (cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) ++cut;
        }
        const int length = static_cast<int>(cut);
        text_.SetTargetRange(pos, pos);
        text_.ReplaceTargetRaw(text.data(), length);
        text_.StartStyling(pos);
        text_.SetStyling(length, style);
        pos += length;
        text.remove_prefix(cut);
    }
}

void ConsoleDocument::appendStyled(std::string_view text, int style) {
    insertStyled(text_.GetLength(), text, style);
}

void ConsoleDocument::deleteRange(int from, int to) {
    if (to <= from) return;
    text_.SetTargetRange(from, to);
    text_.ReplaceTargetRaw("", 0);
}

void ConsoleDocument::dropFromTop(int length) {
    if (length <= 0) return;
    deleteRange(0, length);
    droppedFromTop_ += length;
    if (editable_) shiftEditLine(-length);
}

void ConsoleDocument::shiftEditLine(int delta) {
    promptStart_ += delta;
    inputStart_ += delta;
}

// --- the input line -----------------------------------------------------------------------------

void ConsoleDocument::showPrompt(const std::string& prompt) {
    Writable writable(*this);
    removeTypeAhead();
    if (text_.GetLength() > 0 && text_.GetCharAt(text_.GetLength() - 1) != '\n') appendStyled("\n", kOutputStyle);
    promptStart_ = text_.GetLength();
    appendStyled(prompt, kPromptStyle);
    inputStart_ = text_.GetLength();
    syntheticNewline_ = false;
    moveCaretToInputEnd();
    showCaret(true);
}

void ConsoleDocument::replaceInput(const std::string& text) {
    Writable writable(*this);
    text_.SetTargetRange(inputStart_, text_.GetLength());
    text_.ReplaceTargetRaw(text.data(), static_cast<int>(text.size()));
    text_.StartStyling(inputStart_);
    text_.SetStyling(static_cast<int>(text.size()), kInputStyle);
    moveCaretToInputEnd();
    noteLongLines(text, viewColumns());
    showCaret(true);
}

void ConsoleDocument::insertInput(const std::string& text) {
    if (!selectionInInput()) moveCaretToInputEnd();
    {
        Writable writable(*this);
        const int start = text_.GetSelectionStart();
        text_.SetTargetRange(start, text_.GetSelectionEnd());
        text_.ReplaceTargetRaw(text.data(), static_cast<int>(text.size()));
        text_.StartStyling(start);
        text_.SetStyling(static_cast<int>(text.size()), kInputStyle);
        text_.GotoPos(start + static_cast<int>(text.size()));
    }
    updateReadOnly();
}

void ConsoleDocument::endInputLine() {
    Writable writable(*this);
    text_.GotoPos(text_.GetLength());
    appendStyled("\n", kInputStyle);
}

void ConsoleDocument::echoInputLine(const std::string& line) {
    Writable writable(*this);
    removeTypeAhead();
    appendStyled(line + "\n", kInputStyle);
    text_.GotoPos(text_.GetLength());
}

void ConsoleDocument::showError(const std::string& text) {
    Writable writable(*this);
    insertStyled(editable_ ? text_.GetLength() : outputEnd(), text, kErrorStyle);
}

void ConsoleDocument::openReadLine() {
    {
        Writable writable(*this);
        removeTypeAhead();
    }
    // The prompt of input() is the output on the last line.
    promptStart_ = text_.PositionFromLine(text_.LineFromPosition(text_.GetLength()));
    inputStart_ = text_.GetLength();
    syntheticNewline_ = false;
    moveCaretToInputEnd();
    showCaret(true);
}

void ConsoleDocument::removePrompt() {
    Writable writable(*this);
    deleteRange(promptStart_, text_.GetLength());
    if (syntheticNewline_) deleteRange(promptStart_ - 1, promptStart_);
}

void ConsoleDocument::insertAtCaret(const std::string& text) {
    Writable writable(*this);
    const int caret = text_.GetCurrentPos();
    insertStyled(caret, text, kInputStyle);
    text_.GotoPos(caret + static_cast<int>(text.size()));
}

void ConsoleDocument::indent() {
    if (!selectionInInput()) moveCaretToInputEnd();
    text_.ReplaceSelection(wxString(prompt::kIndentStep.data(), prompt::kIndentStep.size()));
}

void ConsoleDocument::deleteSelectedInput() {
    const int end = text_.GetSelectionEnd();
    if (end <= inputStart_) return;
    Writable writable(*this);
    deleteRange(inputStart_, end);
    text_.GotoPos(inputStart_);
}

void ConsoleDocument::deleteBeforeCaret(int from) {
    const int caret = text_.GetCurrentPos();
    Writable writable(*this);
    deleteRange(std::max(from, inputStart_), caret);
    text_.GotoPos(std::max(from, inputStart_));
}

// --- output -------------------------------------------------------------------------------------

void ConsoleDocument::appendOutput(std::string_view text) {
    Writable writable(*this);
    insertStyled(editable_ ? text_.GetLength() : outputEnd(), text, kOutputStyle);
}

namespace {

// Drops what the scroll-back would drop anyway: when the chunks hold more than `lines` line
// ends, everything up to and including the line end before the last `lines` whole lines goes. True
// when something went (then everything shown before goes too).
bool dropOverflow(std::vector<interpreter::OutputChunk>& chunks, int lines) {
    if (lines <= 0) return false;
    int seen = 0;
    for (std::size_t k = chunks.size(); k-- > 0;) {
        const std::string& text = chunks[k].text;
        for (std::size_t i = text.size(); i-- > 0;) {
            if (text[i] != '\n' || ++seen <= lines) continue;
            chunks[k].text.erase(0, i + 1);
            chunks.erase(chunks.begin(), chunks.begin() + static_cast<std::ptrdiff_t>(k));
            return true;
        }
    }
    return false;
}

}  // namespace

int ConsoleDocument::outputEnd() {
    return editable_ ? promptStart_ : text_.GetLength() - typeAheadLength_;
}

void ConsoleDocument::showOutput(std::vector<interpreter::OutputChunk>& chunks, int scrollbackLines) {
    const int lastLine = text_.GetLineCount() - 1;
    const bool selection = text_.GetSelectionStart() != text_.GetSelectionEnd();
    // The view follows the output while it shows the end, unless the user has selected text:
    // then it stays where the selection is, and the selection stays too. Whether it shows the
    // end is a matter of rows, which the lines shown before may not have been wrapped into yet.
    layOutRows();
    const bool follow = !selection && text_.GetFirstVisibleLine() + text_.LinesOnScreen() >
                                          text_.VisibleFromDocLine(lastLine);
    Writable writable(*this);

    const bool editLine = editable_;
    if (editLine && syntheticNewline_) {
        // Output that had no line end continues its line; the prompt moves down again below.
        deleteRange(promptStart_ - 1, promptStart_);
        shiftEditLine(-1);
        syntheticNewline_ = false;
    }
    int at = outputEnd();
    if (dropOverflow(chunks, scrollbackLines)) {
        // More new lines than the scroll-back keeps: the old ones would all be trimmed.
        dropFromTop(at);
        at = 0;
        carriageReturns_ = {};
    }
    std::size_t columns = 0;  // the view's width in characters, once a chunk needs it
    for (interpreter::OutputChunk& chunk : chunks) {
        const bool error = chunk.stream == interpreter::Stream::Err;
        prompt::CarriageReturns::Piece piece = carriageReturns_[error ? 1 : 0].apply(chunk.text);
        if (piece.eraseLine) {
            const int lineStart = text_.PositionFromLine(text_.LineFromPosition(at));
            if (lineStart < at) {
                deleteRange(lineStart, at);
                if (editLine) shiftEditLine(lineStart - at);
                at = lineStart;
            }
        }
        const int length = static_cast<int>(piece.text.size());
        if (!wrapsRows_) noteLongLines(piece.text, columns ? columns : (columns = viewColumns()));
        insertStyled(at, piece.text, error ? kErrorStyle : kOutputStyle);
        if (editLine) shiftEditLine(length);
        at += length;
    }
    if (editLine && at > 0 && text_.GetCharAt(at - 1) != '\n') {
        insertStyled(at, "\n", kOutputStyle);
        shiftEditLine(1);
        syntheticNewline_ = true;
    }
    // The new lines are wrapped before the oldest go: the control marks a change at the top as
    // one to wrap again from there, and wrapped together with the new text at the end that
    // would be the whole scroll-back at every batch.
    layOutRows();
    trimScrollback(scrollbackLines);

    if (!editable_ && !selection) text_.GotoPos(text_.GetLength());
    if (follow) {
        if (!editable_ || text_.GetCurrentPos() >= promptStart_) {
            showCaret();
        } else {
            layOutRows();
            text_.ScrollToEnd();
        }
    }
}

void ConsoleDocument::trimScrollback(int scrollbackLines) {
    // Trimmed in steps of a tenth, so that a trim is not due at every line; at least
    // scrollbackLines lines stay.
    if (scrollbackLines <= 0 || text_.GetLineCount() <= scrollbackLines + scrollbackLines / 10) return;
    int cut = text_.PositionFromLine(text_.GetLineCount() - scrollbackLines);
    cut = std::min(cut, outputEnd());
    dropFromTop(cut);
}

void ConsoleDocument::showTypeAhead(const std::string& text) {
    if (editable_) return;
    const bool selection = text_.GetSelectionStart() != text_.GetSelectionEnd();
    {
        Writable writable(*this);
        const int start = text_.GetLength() - typeAheadLength_;
        text_.SetTargetRange(start, text_.GetLength());
        text_.ReplaceTargetRaw(text.data(), static_cast<int>(text.size()));
        text_.StartStyling(start);
        text_.SetStyling(static_cast<int>(text.size()), kInputStyle);
        typeAheadLength_ = static_cast<int>(text.size());
    }
    if (!selection) {
        text_.GotoPos(text_.GetLength());
        showCaret();
    }
}

void ConsoleDocument::removeTypeAhead() {
    if (typeAheadLength_ == 0) return;
    const int length = text_.GetLength();
    deleteRange(length - typeAheadLength_, length);
    typeAheadLength_ = 0;
}

void ConsoleDocument::clear() {
    if (!editable_ || promptStart_ <= 0) return;
    Writable writable(*this);
    dropFromTop(promptStart_);
    syntheticNewline_ = false;
    wrapsRows_ = false;
    updateReadOnly();
    showCaret(true);
}

}  // namespace valdane::gui
