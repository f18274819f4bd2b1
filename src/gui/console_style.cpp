#include "gui/console_style.h"

#include <wx/stc/stc.h>

namespace valdane::gui {

namespace {

wxColour colour(const Rgb& rgb) { return wxColour(rgb.red, rgb.green, rgb.blue); }

}  // namespace

// Puts one monospaced font on every style, the four text colours, margins, wrapping, tabs and
// caret, and the completion list and call-tip settings onto the control.
void applyConsoleStyle(wxStyledTextCtrl& control, const ConsoleStyle& style) {
    control.SetLexer(wxSTC_LEX_NULL);
    control.StyleSetFont(wxSTC_STYLE_DEFAULT,
                         wxFont(wxFontInfo(style.fontPoints).Family(wxFONTFAMILY_TELETYPE)));
    // StyleClearAll copies the default style to every style, so it must come after the font and
    // before the colours, which it would otherwise reset.
    control.StyleClearAll();
    control.StyleSetForeground(kOutputStyle, colour(style.output));
    control.StyleSetForeground(kErrorStyle, colour(style.error));
    control.StyleSetForeground(kPromptStyle, colour(style.prompt));
    control.StyleSetForeground(kInputStyle, colour(style.input));
    // Margins 0 to 4 get zero width, so only marginLeft separates the text from the window edge.
    for (int margin = 0; margin < 5; ++margin) control.SetMarginWidth(margin, 0);
    control.SetMarginLeft(style.marginLeft);
    control.SetWrapMode(style.wrapLongLines ? wxSTC_WRAP_WORD : wxSTC_WRAP_NONE);
    control.SetLayoutCache(wxSTC_CACHE_PAGE);
    control.SetUseTabs(false);
    control.SetTabWidth(style.tabWidth);
    // The indent step equals the tab width; with tabs off, indentation is made of blanks.
    control.SetIndent(style.tabWidth);
    control.SetCaretWidth(style.caretWidth);
    control.AutoCompSetIgnoreCase(true);
    // The control sorts the list itself, so names may be handed over unsorted.
    control.AutoCompSetOrder(wxSTC_ORDER_PERFORMSORT);
    control.AutoCompSetAutoHide(true);
    control.AutoCompSetCancelAtStart(true);
    control.AutoCompStops(style.completionStops);
    control.AutoCompSetMaxHeight(style.completionRows);
    control.CallTipSetBackground(colour(style.callTipBackground));
}

}  // namespace valdane::gui
