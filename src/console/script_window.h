#pragma once
// The Script Output window: a hidden top-level window into which script segments write their
// numbered output lines.
#include <wx/frame.h>
#include <wx/textctrl.h>

namespace valdane::console {

class ScriptWindow : public wxFrame {
public:
    ScriptWindow();

    wxTextCtrl* txt = nullptr;  // read-only, multi-line, rich
    long counter = 1;           // number of the next output line; never reset
};

}  // namespace valdane::console
