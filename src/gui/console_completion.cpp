/*
 * Turns the interpreter's completions and call tips into actions on the styled text control.
 * completeAtCaret inserts the longest prefix that every candidate shares, then shows the list
 * unless one exact match is left. showCallTipAtCaret asks for the tip of the text before the
 * caret.
 */
#include "gui/console_completion.h"

#include <string>
#include <vector>

#include <wx/stc/stc.h>

namespace valdane::gui {

void completeAtCaret(wxStyledTextCtrl& text, ConsoleDocument& document, interpreter::ShellInterpreter& interpreter,
                     const CompletionSwitches& switches) {
    interpreter::Completions completions = interpreter.complete(document.textBeforeCaret(), switches.includeMagic,
                                                   switches.includeSingle, switches.includeDouble);
    std::string& prefix = completions.prefix;
    const std::vector<std::string>& names = completions.names;
    if (names.empty()) return;
    std::string common = names.front();
    // Narrows common to the prefix shared by all names, so "read" and "reset" cut it to "re".
    for (const std::string& name : names) {
        std::size_t n = 0;
        while (n < common.size() && n < name.size() && common[n] == name[n]) ++n;
        common.resize(n);
    }
    if (common.size() > prefix.size()) {
        document.insertAtCaret(common.substr(prefix.size()));
        prefix = common;
    }
    if (names.size() == 1 && names.front() == prefix) return;
    std::string list;
    for (const std::string& name : names) {
        if (!list.empty()) list += ' ';
        list += name;
    }
    // AutoCompShow takes the length already typed, so prefix is updated after the insert; the
    // names are separated by spaces.
    text.AutoCompShow(static_cast<int>(prefix.size()), wxString::FromUTF8(list));
}

void showCallTipAtCaret(wxStyledTextCtrl& text, ConsoleDocument& document, interpreter::ShellInterpreter& interpreter) {
    std::string before = document.textBeforeCaret();
    // A trailing '(' is dropped so that the tip is looked up for the callable itself.
    if (!before.empty() && before.back() == '(') before.pop_back();
    const std::string tip = interpreter.callTip(before);
    if (tip.empty()) return;
    text.CallTipShow(text.GetCurrentPos(), wxString::FromUTF8(tip));
}

}  // namespace valdane::gui
