#pragma once
// How the console looks, as data apart from how it behaves: fonts, colours of the four kinds of
// text, margins, caret, wrapping, and the look of completion lists and call tips.
#include <cstdint>

class wxStyledTextCtrl;

namespace valdane::gui {

// The kinds of text in the console; each is a style of the text control.
enum TextStyle : int { kInputStyle = 0, kOutputStyle = 1, kErrorStyle = 2, kPromptStyle = 3 };

struct Rgb {
    std::uint8_t red, green, blue;
};

struct ConsoleStyle {
    int fontPoints;
    Rgb input, output, error, prompt;
    Rgb callTipBackground;
    int marginLeft;       // pixels between the window edge and the text
    int caretWidth;       // pixels
    int tabWidth;         // columns; tabs are typed as blanks
    bool wrapLongLines;   // at word boundaries
    const char* completionStops;  // characters that close the completion list
    int completionRows;   // the completion list shows at most this many rows
};

// The console's look.
inline constexpr ConsoleStyle kConsoleStyle{
    .fontPoints = 10,
    .input = {0x00, 0x00, 0x00},
    .output = {0x20, 0x20, 0x20},
    .error = {0xB0, 0x00, 0x00},
    .prompt = {0x00, 0x40, 0xA0},
    .callTipBackground = {0xFF, 0xFF, 0xE8},
    .marginLeft = 4,
    .caretWidth = 2,
    .tabWidth = 4,
    .wrapLongLines = true,
    .completionStops = " ()[]{}.,;:=+-*/%<>!&|^~'\"",
    .completionRows = 12,
};

// Gives the control the look: a monospaced font for all text, the colours, margins and caret,
// and the completion list's behaviour.
void applyConsoleStyle(wxStyledTextCtrl& control, const ConsoleStyle& style = kConsoleStyle);

}  // namespace valdane::gui
