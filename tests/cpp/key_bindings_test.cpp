// The console's key table and context menu: what a key does where caret, selection and input
// line are, and that the menu shows the keys that do what its items do.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "prompt/key_bindings.h"

namespace valdane::prompt {
namespace {

using A = KeyAction;
using M = PromptMode;

// "earlier\n>>> " then the input: the prompt starts at 8, the input at 12, both on line 1. The
// caret is at the end of the input unless said otherwise.
KeyContext at(M mode, const std::string& input = "", std::optional<int> caret = std::nullopt) {
    // Example: at(Prompt, "a\nb", 13) puts the caret before the newline, so caretLine is 1 and Up
    // browses history; with the default caret 15 the newline lies before it, so caretLine is 2.
    KeyContext c;
    c.mode = mode;
    c.promptStart = 8;
    c.inputStart = 12;
    c.inputFirstLine = 1;
    const int end = c.inputStart + static_cast<int>(input.size());
    // Without a caret given it sits at the end of the input, with an empty selection there.
    c.caret = caret.value_or(end);
    c.selectionStart = c.selectionEnd = c.caret;
    int line = 1;
    // Each newline adds one to lastLine; only those before the caret also move caretLine.
    for (std::size_t i = 0; i < input.size(); ++i) {
        if (input[i] != '\n') continue;
        if (c.inputStart + static_cast<int>(i) < c.caret) ++line;
        ++c.lastLine;
    }
    c.caretLine = c.caret < c.promptStart ? 0 : line;
    // Counts the input's first line, so "a\nb" gives two more than the newline count alone would.
    c.lastLine += 1;
    // beforeCaret stays unset when the caret is at or before inputStart; otherwise it is the typed
    // text up to the caret.
    if (c.caret > c.inputStart) c.beforeCaret = input.substr(0, static_cast<std::size_t>(c.caret - c.inputStart));
    return c;
}

// The caret moves to the selection's end, as after a drag from from to to.
KeyContext selecting(KeyContext c, int from, int to) {
    c.selectionStart = from;
    c.selectionEnd = to;
    c.caret = to;
    return c;
}

KeyContext with(KeyContext c, bool callTip, bool completionList) {
    c.callTipShown = callTip;
    c.completionListShown = completionList;
    return c;
}

// No matching row means the text control handles the key itself, reported as an empty optional.
std::optional<KeyAction> press(int key, unsigned modifiers, const KeyContext& context) {
    const KeyBinding* row = findKeyBinding(key, modifiers, context);
    return row ? std::optional(row->action) : std::nullopt;
}

TEST(KeyBindings, WhatEachKeyDoesWhere) {
    // The expected result for keys that no row of the table takes.
    const std::optional<KeyAction> control;  // the text control handles the key
    const struct {
        const char* what;
        int key;
        unsigned modifiers;
        KeyContext context;
        // The row's action, or control when the key falls through.
        std::optional<KeyAction> action;
    } cases[] = {
        {"Ctrl+C copies a selection", 'C', kCtrl, selecting(at(M::Prompt, "x"), 0, 4), A::Copy},
        {"Ctrl+C without one drops the line", 'C', kCtrl, at(M::Prompt, "x"), A::Interrupt},
        {"Ctrl+C interrupts a statement", 'C', kCtrl, at(M::Running), A::Interrupt},
        {"Ctrl+C copies also while one runs", 'C', kCtrl, selecting(at(M::Running), 0, 4), A::Copy},
        {"Ctrl+Shift+C only copies", 'C', kCtrl | kShift, at(M::Running), A::Copy},
        {"Ctrl+Break interrupts", kKeyPause, kCtrl, at(M::Reading), A::Interrupt},
        {"Shift+Insert pastes", kKeyInsert, kShift, at(M::Running), A::Paste},
        {"Ctrl+X cuts in the input", 'X', kCtrl, selecting(at(M::Prompt, "abc"), 12, 14), A::Cut},
        {"Ctrl+X copies the transcript", 'X', kCtrl, selecting(at(M::Prompt, "abc"), 2, 14), A::Copy},
        {"Ctrl+X copies while a statement runs", 'X', kCtrl, selecting(at(M::Running), 12, 14), A::Copy},
        {"Ctrl+Shift+= zooms in", '=', kCtrl | kShift, at(M::Prompt), A::ZoomIn},
        {"Ctrl+0 resets the zoom", '0', kCtrl, at(M::Prompt), A::ResetZoom},
        {"Alt+C is the control's", 'C', kAlt, at(M::Prompt), control},

        {"Enter runs the line", kKeyEnter, kNoModifier, at(M::Prompt, "x = 1", 13), A::Submit},
        {"Shift+Enter too", kKeyEnter, kShift, at(M::Prompt, "x = 1"), A::Submit},
        {"Enter answers input()", kKeyEnter, kNoModifier, at(M::Reading, "Ada"), A::Submit},
        {"Enter on an earlier line copies it", kKeyEnter, kNoModifier, at(M::Prompt, "", 3), A::CopyLineToInput},
        {"Enter on the prompt itself runs", kKeyEnter, kNoModifier, at(M::Prompt, "", 9), A::Submit},
        {"Enter on an earlier line with a selection runs", kKeyEnter, kNoModifier,
         selecting(at(M::Prompt, ""), 1, 3), A::Submit},
        {"Enter on an earlier line while reading answers", kKeyEnter, kNoModifier, at(M::Reading, "", 3), A::Submit},
        {"Enter while running is typed ahead", kKeyEnter, kNoModifier, at(M::Running), A::TypeAheadLineEnd},
        {"Ctrl+Enter is the control's", kKeyEnter, kCtrl, at(M::Prompt, "x"), control},

        {"Tab in the indentation indents", kKeyTab, kNoModifier, at(M::Prompt, " \t"), A::Indent},
        {"Tab on an empty line indents", kKeyTab, kNoModifier, at(M::Prompt), A::Indent},
        {"Tab after a name completes", kKeyTab, kNoModifier, at(M::Prompt, "it.con"), A::Complete},
        {"Tab in the transcript is the control's", kKeyTab, kNoModifier, at(M::Prompt, "", 3), control},
        {"Tab for input() is the control's", kKeyTab, kNoModifier, at(M::Reading, "x"), control},

        {"Up on the input's first line browses", kKeyUp, kNoModifier, at(M::Prompt, "a\nb", 13), A::HistoryOlder},
        {"Up on its second line moves up", kKeyUp, kNoModifier, at(M::Prompt, "a\nb"), control},
        {"Down on its last line browses", kKeyDown, kNoModifier, at(M::Prompt, "a\nb"), A::HistoryNewer},
        {"Down on its first line moves down", kKeyDown, kNoModifier, at(M::Prompt, "a\nb", 13), control},
        {"Up for input() is the control's", kKeyUp, kNoModifier, at(M::Reading, "x"), control},
        {"Shift+Up selects", kKeyUp, kShift, at(M::Prompt, "x"), control},

        {"Home goes to the input's start", kKeyHome, kNoModifier, at(M::Reading, "abc"), A::GoToInputStart},
        {"Shift+Home selects to it", kKeyHome, kShift, at(M::Prompt, "abc"), A::SelectToInputStart},
        {"Home on a later input line is the control's", kKeyHome, kNoModifier, at(M::Prompt, "a\nb"), control},
        {"Left stops at the input's start", kKeyLeft, kNoModifier, at(M::Prompt, "ab", 12), A::Nothing},
        {"Left moves within the input", kKeyLeft, kNoModifier, at(M::Prompt, "ab"), control},

        {"Backspace stops at the input's start", kKeyBackspace, kNoModifier, at(M::Prompt, "x", 12), A::Nothing},
        {"Shift+Backspace too", kKeyBackspace, kShift, at(M::Reading, "", 12), A::Nothing},
        {"Backspace in the transcript does nothing", kKeyBackspace, kNoModifier, at(M::Prompt, "", 3), A::Nothing},
        {"Backspace deletes a character", kKeyBackspace, kNoModifier, at(M::Prompt, "ab"), control},
        {"Backspace in the indentation goes a step back", kKeyBackspace, kNoModifier, at(M::Prompt, "      "),
         A::DeleteIndentStep},
        {"Backspace after a tab deletes it", kKeyBackspace, kNoModifier, at(M::Prompt, "\t"), control},
        {"Backspace for input() deletes a blank", kKeyBackspace, kNoModifier, at(M::Reading, "  "), control},
        {"Ctrl+Backspace deletes a word", kKeyBackspace, kCtrl, at(M::Reading, "a bc"), A::DeleteWord},
        {"Backspace on a selection from the transcript", kKeyBackspace, kCtrl, selecting(at(M::Prompt, "ab"), 3, 13),
         A::DeleteSelectedInput},
        {"Backspace on a selection in the input", kKeyBackspace, kNoModifier, selecting(at(M::Prompt, "ab"), 12, 13),
         control},
        {"Backspace while running is typed ahead", kKeyBackspace, kNoModifier, at(M::Running), A::TypeAheadBackspace},
        {"Ctrl+Backspace while running is the control's", kKeyBackspace, kCtrl, at(M::Running), control},
        {"Delete in the transcript does nothing", kKeyDelete, kNoModifier, at(M::Prompt, "ab", 3), A::Nothing},
        {"Delete on a selection from the transcript", kKeyDelete, kShift, selecting(at(M::Prompt, "ab"), 3, 13),
         A::DeleteSelectedInput},
        {"Delete in the input", kKeyDelete, kNoModifier, at(M::Prompt, "ab", 12), control},

        {"Escape closes a call tip", kKeyEscape, kNoModifier, with(at(M::Prompt, "f("), true, false), A::CloseCallTip},
        {"Escape clears the input", kKeyEscape, kNoModifier, at(M::Prompt, "x"), A::ClearInput},
        {"Escape for input() does nothing", kKeyEscape, kNoModifier, at(M::Reading, "x"), A::Nothing},
        {"Escape while running drops what was typed ahead", kKeyEscape, kNoModifier, at(M::Running),
         A::TypeAheadClear},

        {"the completion list takes Enter", kKeyEnter, kNoModifier, with(at(M::Prompt, "it."), false, true), control},
        {"and Ctrl+C", 'C', kCtrl, with(at(M::Prompt, "it."), false, true), control},
    };
    // Each row is checked in its own context, with its description as the failure message.
    for (const auto& c : cases) EXPECT_EQ(press(c.key, c.modifiers, c.context), c.action) << c.what;
}

TEST(KeyBindings, TheContextMenuShowsTheItemsKeysAndEnablesWhatCanBeDone) {
    std::vector<std::string> labels;
    // Rows with the Nothing action are separators and show as empty labels; the rest show their
    // label, a tab and the key that does the same, so both Copy and Interrupt show Ctrl+C.
    for (const MenuItem& item : contextMenu()) labels.push_back(item.action == A::Nothing ? "" : menuLabel(item));
    EXPECT_EQ(labels, (std::vector<std::string>{"&Copy\tCtrl+C", "&Paste\tCtrl+V", "Select &All\tCtrl+A", "",
                                                "C&lear Console\tCtrl+L", "", "&Interrupt\tCtrl+C"}));

    // Collects the labels of non-separator items whose enabled condition holds in the given
    // context.
    const auto enabled = [](const KeyContext& context) {
        std::vector<std::string> on;
        for (const MenuItem& item : contextMenu()) {
            if (item.action != A::Nothing && holds(item.enabled, context)) on.push_back(item.label);
        }
        return on;
    };
    using Labels = std::vector<std::string>;
    // At the prompt Copy needs a selection and Interrupt stays off; Interrupt is on while input()
    // reads or a statement runs, and while one runs Paste and Clear are off too.
    EXPECT_EQ(enabled(at(M::Prompt, "x")), (Labels{"&Paste", "Select &All", "C&lear Console"}));
    EXPECT_EQ(enabled(selecting(at(M::Prompt, "x"), 2, 5)),
              (Labels{"&Copy", "&Paste", "Select &All", "C&lear Console"}));
    EXPECT_EQ(enabled(at(M::Reading)), (Labels{"&Paste", "Select &All", "C&lear Console", "&Interrupt"}));
    EXPECT_EQ(enabled(at(M::Running)), (Labels{"Select &All", "&Interrupt"}));
}

}  // namespace
}  // namespace valdane::prompt
