#pragma once
// The window's key events and menu items in the terms of the console's key table
// (prompt/key_bindings.h).
#include "prompt/key_bindings.h"

namespace valdane::gui {

// The table's code for the key code of a key event; the keypad's keys are their main keys.
// Keys that no row can name give kKeyNone.
int tableKey(int wxKeyCode);
// The table's modifier bits for the modifiers of a key event.
unsigned tableModifiers(int wxModifiers);
// The stock id of the context menu's item for the action.
int menuItemId(prompt::KeyAction action);

}  // namespace valdane::gui
