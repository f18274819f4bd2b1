/*
 * Maps a key press, its modifiers and a snapshot of the console's state to an action by scanning
 * one ordered table of rows, and labels the context menu's items with shortcuts taken from the
 * same table. findKeyBinding walks the rows in order and returns the first whose key and modifier
 * set match and whose condition holds. A row with a narrower condition must therefore come before
 * a broader row for the same key. holds turns each condition into tests on the KeyContext that the
 * caller fills in, and nothing is kept between calls.
 */
#include "prompt/key_bindings.h"

#include <array>

namespace valdane::prompt {

namespace {

using A = KeyAction;
using W = When;
// Rows compare the modifier set exactly, so Ctrl+Shift needs its own mask and rows of its own.
constexpr unsigned kCtrlShift = kCtrl | kShift;

// Order is meaning here. The TextSelected row for Ctrl+C must precede its Always row, or Ctrl+C
// would always interrupt. Likewise OnEarlierLine comes before Editing for Enter, and
// BlanksBeforeCaret before CaretInInput for Tab. The Backspace rows that use the key up come
// before DeleteWord and DeleteIndentStep. Plain Backspace after a word finds no row and goes to
// the text control.
constexpr std::array kBindings{
    // Anywhere.
    KeyBinding{'C', kCtrl, W::TextSelected, A::Copy},
    KeyBinding{'C', kCtrl, W::Always, A::Interrupt},  // at the prompt: drops the statement being typed
    KeyBinding{'C', kCtrlShift, W::Always, A::Copy},
    KeyBinding{'V', kCtrl, W::Always, A::Paste},
    KeyBinding{kKeyInsert, kShift, W::Always, A::Paste},
    KeyBinding{'X', kCtrl, W::SelectionInInput, A::Cut},
    KeyBinding{'X', kCtrl, W::Always, A::Copy},  // the transcript cannot be cut
    KeyBinding{'A', kCtrl, W::Always, A::SelectAll},
    KeyBinding{'L', kCtrl, W::Always, A::ClearConsole},
    KeyBinding{'=', kCtrl, W::Always, A::ZoomIn},
    KeyBinding{'=', kCtrlShift, W::Always, A::ZoomIn},
    KeyBinding{'+', kCtrl, W::Always, A::ZoomIn},
    KeyBinding{'+', kCtrlShift, W::Always, A::ZoomIn},
    KeyBinding{'-', kCtrl, W::Always, A::ZoomOut},
    KeyBinding{'0', kCtrl, W::Always, A::ResetZoom},
    KeyBinding{kKeyPause, kCtrl, W::Always, A::Interrupt},  // Ctrl+Break
    KeyBinding{kKeyCancel, kCtrl, W::Always, A::Interrupt},

    // While a statement runs, keys are kept for the prompt that comes after it, as a terminal
    // keeps them; printable characters arrive as characters, not through these rows.
    KeyBinding{kKeyEnter, kNoModifier, W::NoInputLine, A::TypeAheadLineEnd},
    KeyBinding{kKeyEnter, kShift, W::NoInputLine, A::TypeAheadLineEnd},
    KeyBinding{kKeyBackspace, kNoModifier, W::NoInputLine, A::TypeAheadBackspace},
    KeyBinding{kKeyEscape, kNoModifier, W::NoInputLine, A::TypeAheadClear},

    // The input line. Only the input can change: keys that would change the transcript do
    // nothing, or change only the input's part of a selection.
    KeyBinding{kKeyEnter, kNoModifier, W::OnEarlierLine, A::CopyLineToInput},
    KeyBinding{kKeyEnter, kShift, W::OnEarlierLine, A::CopyLineToInput},
    KeyBinding{kKeyEnter, kNoModifier, W::Editing, A::Submit},
    KeyBinding{kKeyEnter, kShift, W::Editing, A::Submit},
    KeyBinding{kKeyTab, kNoModifier, W::BlanksBeforeCaret, A::Indent},
    KeyBinding{kKeyTab, kNoModifier, W::CaretInInput, A::Complete},
    // In a statement of several lines, Up and Down move between its lines first.
    KeyBinding{kKeyUp, kNoModifier, W::OnFirstInputLine, A::HistoryOlder},
    KeyBinding{kKeyDown, kNoModifier, W::OnLastInputLine, A::HistoryNewer},
    KeyBinding{kKeyHome, kNoModifier, W::OnInputLine, A::GoToInputStart},
    KeyBinding{kKeyHome, kShift, W::OnInputLine, A::SelectToInputStart},
    KeyBinding{kKeyLeft, kNoModifier, W::AtInputStart, A::Nothing},
    KeyBinding{kKeyBackspace, kAnyModifiers, W::SelectionFromTranscript, A::DeleteSelectedInput},
    KeyBinding{kKeyBackspace, kAnyModifiers, W::AtOrBeforeInputStart, A::Nothing},
    KeyBinding{kKeyBackspace, kCtrl, W::AfterInputStart, A::DeleteWord},
    KeyBinding{kKeyBackspace, kNoModifier, W::InIndentation, A::DeleteIndentStep},
    KeyBinding{kKeyDelete, kAnyModifiers, W::BeforeInput, A::Nothing},
    KeyBinding{kKeyDelete, kAnyModifiers, W::SelectionFromTranscript, A::DeleteSelectedInput},
    KeyBinding{kKeyEscape, kNoModifier, W::CallTipShown, A::CloseCallTip},
    KeyBinding{kKeyEscape, kNoModifier, W::AtPrompt, A::ClearInput},
    KeyBinding{kKeyEscape, kNoModifier, W::Editing, A::Nothing},
};

// Clear Console is enabled only while editing, though its Ctrl+L row applies always.
constexpr std::array kContextMenu{
    MenuItem{A::Copy, "&Copy", W::TextSelected},
    MenuItem{A::Paste, "&Paste", W::Editing},
    MenuItem{A::SelectAll, "Select &All", W::Always},
    MenuItem{A::Nothing, "", W::Always},
    MenuItem{A::ClearConsole, "C&lear Console", W::Editing},
    MenuItem{A::Nothing, "", W::Always},
    MenuItem{A::Interrupt, "&Interrupt", W::StatementRuns},
};

// An empty text counts as only blanks, so BlanksBeforeCaret holds with the caret right at the
// input start, and Tab indents there.
bool onlyBlanks(const std::string& text, const char* blanks) {
    return text.find_first_not_of(blanks) == std::string::npos;
}

}  // namespace

std::span<const MenuItem> contextMenu() { return kContextMenu; }

bool holds(When when, const KeyContext& c) {
    // Every mode but Running has an input line, and only Prompt is the statement prompt, so
    // StatementRuns holds in every other mode.
    const bool editing = c.mode != PromptMode::Running;
    const bool atPrompt = c.mode == PromptMode::Prompt;
    const bool selection = c.selectionStart != c.selectionEnd;
    switch (when) {
        case W::Always:
            return true;
        case W::TextSelected:
            return selection;
        case W::SelectionInInput:
            // Only where the selection starts is tested, not that there is a selection.
            return editing && c.selectionStart >= c.inputStart;
        case W::NoInputLine:
            return !editing;
        case W::Editing:
            return editing;
        case W::StatementRuns:
            return !atPrompt;
        case W::AtPrompt:
            return atPrompt;
        case W::OnEarlierLine:
            // Compared with promptStart, not inputStart: a caret on the prompt's own characters is
            // not on an earlier line.
            return atPrompt && !selection && c.caret < c.promptStart;
        case W::BlanksBeforeCaret:
            return atPrompt && c.caret >= c.inputStart && onlyBlanks(c.beforeCaret, " \t");
        case W::CaretInInput:
            return atPrompt && c.caret >= c.inputStart;
        case W::OnFirstInputLine:
            return atPrompt && c.caret >= c.inputStart && c.caretLine == c.inputFirstLine;
        case W::OnLastInputLine:
            return atPrompt && c.caret >= c.inputStart && c.caretLine == c.lastLine;
        case W::OnInputLine:
            return editing && c.caret >= c.inputStart && c.caretLine == c.inputFirstLine;
        case W::AtInputStart:
            return editing && !selection && c.caret == c.inputStart;
        case W::AtOrBeforeInputStart:
            return editing && !selection && c.caret <= c.inputStart;
        case W::BeforeInput:
            return editing && !selection && c.caret < c.inputStart;
        case W::AfterInputStart:
            return editing && !selection && c.caret > c.inputStart;
        case W::SelectionFromTranscript:
            return editing && selection && c.selectionStart < c.inputStart;
        case W::InIndentation:
            // Unlike BlanksBeforeCaret, this needs at least one blank and only spaces; with a tab
            // before the caret, plain Backspace finds no row and goes to the text control.
            return atPrompt && !selection && c.caret > c.inputStart && !c.beforeCaret.empty() &&
                   onlyBlanks(c.beforeCaret, " ");
        case W::CallTipShown:
            return editing && c.callTipShown;
    }
    return false;
}

const KeyBinding* findKeyBinding(int key, unsigned modifiers, const KeyContext& context) {
    // No row is consulted, so every key, Enter and Escape included, is left unbound here.
    if (context.completionListShown) return nullptr;
    for (const KeyBinding& row : kBindings) {
        if (row.key != key) continue;
        // A row with kAnyModifiers matches any set; otherwise the sets must be equal. Ctrl+Shift+C
        // therefore skips both Ctrl rows for 'C' and reaches the Ctrl+Shift Copy row.
        if (row.modifiers != kAnyModifiers && row.modifiers != modifiers) continue;
        if (holds(row.when, context)) return &row;
    }
    return nullptr;
}

std::string keyText(int key, unsigned modifiers) {
    std::string text;
    // A row that takes any modifiers shows no prefix, as plain "Backspace".
    if (modifiers != kAnyModifiers) {
        if (modifiers & kCtrl) text += "Ctrl+";
        if (modifiers & kAlt) text += "Alt+";
        if (modifiers & kMeta) text += "Meta+";
        if (modifiers & kShift) text += "Shift+";
    }
    switch (key) {
        case kKeyEnter: return text + "Enter";
        case kKeyTab: return text + "Tab";
        case kKeyEscape: return text + "Esc";
        case kKeyBackspace: return text + "Backspace";
        case kKeyDelete: return text + "Delete";
        case kKeyInsert: return text + "Insert";
        case kKeyUp: return text + "Up";
        case kKeyDown: return text + "Down";
        case kKeyLeft: return text + "Left";
        case kKeyHome: return text + "Home";
        case kKeyPause: return text + "Break";
        case kKeyCancel: return text + "Cancel";
        default: break;
    }
    // Character keys print as themselves only when ASCII; other codes leave just the prefix.
    if (key > 0 && key < 0x80) text += static_cast<char>(key);
    return text;
}

std::string menuLabel(const MenuItem& item) {
    std::string label = item.label;
    for (const KeyBinding& row : kBindings) {
        // The first row with the same action wins: Interrupt shows "Ctrl+C" from the Always row,
        // not Ctrl+Break.
        if (row.action == item.action) return label + "\t" + keyText(row.key, row.modifiers);
    }
    return label;
}

}  // namespace valdane::prompt
