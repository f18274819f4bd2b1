#pragma once
// Name completion and call tips at the console's prompt. The interpreter lists what fits the
// input text before the caret (it takes the GIL itself, for as long as the lookup lasts).
#include "gui/console_document.h"
#include "interpreter/shell_interpreter.h"

class wxStyledTextCtrl;

namespace valdane::gui {

struct CompletionSwitches {
    bool includeMagic = false;   // names like __doc__
    bool includeSingle = false;  // names that start with one underscore
    bool includeDouble = false;  // names that start with two underscores
};

// Tab or '.': what all candidates share beyond the typed part is inserted at once; when more
// than that one name fits, the control's completion list offers them.
void completeAtCaret(wxStyledTextCtrl& text, ConsoleDocument& document, interpreter::ShellInterpreter& interpreter,
                     const CompletionSwitches& switches);

// '(': the parameters and help line of the callable before it, as a call tip.
void showCallTipAtCaret(wxStyledTextCtrl& text, ConsoleDocument& document, interpreter::ShellInterpreter& interpreter);

}  // namespace valdane::gui
