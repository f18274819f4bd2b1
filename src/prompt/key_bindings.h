#pragma once
// The console's keys as data. Each row binds a key with its modifiers, under a condition, to an
// action; a key press does what the first matching row says, and a key without a row goes to
// the text control (moving the caret, typing, selecting, scrolling). The context menu takes its
// shortcuts from the same rows, so that one key with two meanings (Ctrl+C: copy when text is
// selected, interrupt when not) shows up as such.
//
// No wx here: keys and modifiers are the console's own codes, onto which the window maps its
// key events.
#include <span>
#include <string>

#include "prompt/prompt_mode.h"

namespace valdane::prompt {

// A character key is its character (letters in upper case); these are the other keys.
enum Key : int {
    kKeyNone = 0,
    kKeyEnter = 0x110000,  // beyond Unicode, so that no character is mistaken for one of these
    kKeyTab,
    kKeyEscape,
    kKeyBackspace,
    kKeyDelete,
    kKeyInsert,
    kKeyUp,
    kKeyDown,
    kKeyLeft,
    kKeyHome,
    kKeyPause,
    kKeyCancel,
};

// Modifier bits; a row names the exact set it takes, or any set.
enum Modifier : unsigned {
    kNoModifier = 0,
    kShift = 1,
    kCtrl = 2,
    kAlt = 4,
    kMeta = 8,
    kAnyModifiers = 0x100,
};

// When a row applies. Conditions that speak of the input line hold only while there is one.
enum class When {
    Always,
    TextSelected,               // a selection, anywhere
    SelectionInInput,           // the selection (or the caret) starts in the input line
    NoInputLine,                // a statement runs and does not read: keys are typed ahead
    Editing,                    // there is an input line (at the prompt or for input())
    StatementRuns,              // a statement runs, also while it reads
    AtPrompt,                   // the statement prompt
    OnEarlierLine,              // at the prompt, the caret above the prompt's line, nothing selected
    BlanksBeforeCaret,          // at the prompt, the caret in the input with only blanks before it
    CaretInInput,               // at the prompt, the caret in the input
    OnFirstInputLine,           // at the prompt, the caret on the input's first line
    OnLastInputLine,            // at the prompt, the caret in the input, on its last line
    OnInputLine,                // the caret in the input, on its first line
    AtInputStart,               // the caret at the input's start, nothing selected
    AtOrBeforeInputStart,       // the caret at or before the input's start, nothing selected
    BeforeInput,                // the caret before the input, nothing selected
    AfterInputStart,            // the caret after the input's start, nothing selected
    SelectionFromTranscript,    // a selection that starts before the input
    InIndentation,              // at the prompt, only spaces (at least one) before the caret
    CallTipShown,               // a call tip is shown
};

enum class KeyAction {
    Nothing,  // the key is used up
    Copy,
    Cut,
    Paste,
    SelectAll,
    ClearConsole,
    ZoomIn,
    ZoomOut,
    ResetZoom,
    Interrupt,
    TypeAheadLineEnd,
    TypeAheadBackspace,
    TypeAheadClear,
    CopyLineToInput,  // Enter on an earlier line
    Submit,
    Indent,
    Complete,
    HistoryOlder,
    HistoryNewer,
    GoToInputStart,
    SelectToInputStart,
    DeleteSelectedInput,  // the part of the selection that lies in the input
    DeleteWord,
    DeleteIndentStep,
    CloseCallTip,
    ClearInput,
};

struct KeyBinding {
    int key;
    unsigned modifiers;
    When when;
    KeyAction action;
};

// What the conditions look at: the console's mode and where caret, selection and input are.
struct KeyContext {
    PromptMode mode = PromptMode::Prompt;
    bool completionListShown = false;  // the list takes every key while it is shown
    bool callTipShown = false;
    int caret = 0;
    int selectionStart = 0;
    int selectionEnd = 0;
    int promptStart = 0;  // where the input line's prompt begins
    int inputStart = 0;   // where the input begins
    int caretLine = 0;
    int inputFirstLine = 0;
    int lastLine = 0;
    std::string beforeCaret;  // the input text before the caret
};

bool holds(When when, const KeyContext& context);

// The first row for the key that holds, or nullptr (the key goes to the text control).
const KeyBinding* findKeyBinding(int key, unsigned modifiers, const KeyContext& context);

// "Ctrl+C", "Shift+Insert", "Enter".
std::string keyText(int key, unsigned modifiers);

// An item of the context menu: it does `action`, is enabled when `enabled` holds, and shows the
// key of the first row that does the same. A Nothing item is a separator.
struct MenuItem {
    KeyAction action;
    const char* label;
    When enabled;
};

std::span<const MenuItem> contextMenu();

// The item's label with its shortcut after a tab ("&Copy\tCtrl+C").
std::string menuLabel(const MenuItem& item);

}  // namespace valdane::prompt
