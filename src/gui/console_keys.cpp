/*
 * Translates the window's key codes, modifier flags and key actions into the key table's terms, so
 * bindings are looked up without toolkit types. Keypad keys map to their main-keyboard
 * counterparts, and special keys the table cannot name become kKeyNone.
 */
#include "gui/console_keys.h"

#include <wx/defs.h>

namespace valdane::gui {

int tableKey(int wxKeyCode) {
    switch (wxKeyCode) {
        case WXK_RETURN:
        case WXK_NUMPAD_ENTER:
            return prompt::kKeyEnter;
        case WXK_TAB: return prompt::kKeyTab;
        case WXK_ESCAPE: return prompt::kKeyEscape;
        case WXK_BACK: return prompt::kKeyBackspace;
        case WXK_DELETE:
        case WXK_NUMPAD_DELETE:
            return prompt::kKeyDelete;
        case WXK_INSERT: return prompt::kKeyInsert;
        case WXK_UP:
        case WXK_NUMPAD_UP:
            return prompt::kKeyUp;
        case WXK_DOWN:
        case WXK_NUMPAD_DOWN:
            return prompt::kKeyDown;
        case WXK_LEFT:
        case WXK_NUMPAD_LEFT:
            return prompt::kKeyLeft;
        case WXK_HOME:
        case WXK_NUMPAD_HOME:
            return prompt::kKeyHome;
        case WXK_PAUSE: return prompt::kKeyPause;
        case WXK_CANCEL: return prompt::kKeyCancel;
        // The keypad's plus, minus and zero give the plain characters, so rows written for the
        // typed characters match them.
        case WXK_NUMPAD_ADD: return '+';
        case WXK_NUMPAD_SUBTRACT: return '-';
        case WXK_NUMPAD0: return '0';
        // Character keys have codes below WXK_START and pass through unchanged, for example 'A'
        // stays 'A'; any special key not listed above gives kKeyNone.
        default: return wxKeyCode < WXK_START ? wxKeyCode : prompt::kKeyNone;  // a character key
    }
}

unsigned tableModifiers(int wxModifiers) {
    unsigned modifiers = prompt::kNoModifier;
    if (wxModifiers & wxMOD_SHIFT) modifiers |= prompt::kShift;
    if (wxModifiers & wxMOD_CONTROL) modifiers |= prompt::kCtrl;
    if (wxModifiers & wxMOD_ALT) modifiers |= prompt::kAlt;
    // Every modifier flag other than Shift, Ctrl and Alt counts as kMeta.
    if (wxModifiers & ~(wxMOD_SHIFT | wxMOD_CONTROL | wxMOD_ALT)) modifiers |= prompt::kMeta;
    return modifiers;
}

int menuItemId(prompt::KeyAction action) {
    // The same ids build the context menu and match the user's choice back to an action.
    switch (action) {
        case prompt::KeyAction::Copy: return wxID_COPY;
        case prompt::KeyAction::Paste: return wxID_PASTE;
        case prompt::KeyAction::SelectAll: return wxID_SELECTALL;
        case prompt::KeyAction::ClearConsole: return wxID_CLEAR;
        case prompt::KeyAction::Interrupt: return wxID_STOP;
        // Actions with no stock item give wxID_ANY.
        default: return wxID_ANY;
    }
}

}  // namespace valdane::gui
