#include "gui/console_keys.h"

#include <wx/defs.h>

namespace valdane::console {

int tableKey(int wxKeyCode) {
    switch (wxKeyCode) {
        case WXK_RETURN:
        case WXK_NUMPAD_ENTER:
            return kKeyEnter;
        case WXK_TAB: return kKeyTab;
        case WXK_ESCAPE: return kKeyEscape;
        case WXK_BACK: return kKeyBackspace;
        case WXK_DELETE:
        case WXK_NUMPAD_DELETE:
            return kKeyDelete;
        case WXK_INSERT: return kKeyInsert;
        case WXK_UP:
        case WXK_NUMPAD_UP:
            return kKeyUp;
        case WXK_DOWN:
        case WXK_NUMPAD_DOWN:
            return kKeyDown;
        case WXK_LEFT:
        case WXK_NUMPAD_LEFT:
            return kKeyLeft;
        case WXK_HOME:
        case WXK_NUMPAD_HOME:
            return kKeyHome;
        case WXK_PAUSE: return kKeyPause;
        case WXK_CANCEL: return kKeyCancel;
        case WXK_NUMPAD_ADD: return '+';
        case WXK_NUMPAD_SUBTRACT: return '-';
        case WXK_NUMPAD0: return '0';
        default: return wxKeyCode < WXK_START ? wxKeyCode : kKeyNone;  // a character key
    }
}

unsigned tableModifiers(int wxModifiers) {
    unsigned modifiers = kNoModifier;
    if (wxModifiers & wxMOD_SHIFT) modifiers |= kShift;
    if (wxModifiers & wxMOD_CONTROL) modifiers |= kCtrl;
    if (wxModifiers & wxMOD_ALT) modifiers |= kAlt;
    if (wxModifiers & ~(wxMOD_SHIFT | wxMOD_CONTROL | wxMOD_ALT)) modifiers |= kMeta;
    return modifiers;
}

int menuItemId(KeyAction action) {
    switch (action) {
        case KeyAction::Copy: return wxID_COPY;
        case KeyAction::Paste: return wxID_PASTE;
        case KeyAction::SelectAll: return wxID_SELECTALL;
        case KeyAction::ClearConsole: return wxID_CLEAR;
        case KeyAction::Interrupt: return wxID_STOP;
        default: return wxID_ANY;
    }
}

}  // namespace valdane::console
