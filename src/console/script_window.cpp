/*
 * Builds the Script Output frame with no parent and gives it a read-only, multi-line rich text
 * control at a fixed place and size, in a 10-point Consolas font.
 */
#include "console/script_window.h"

#include <wx/font.h>

namespace valdane::console {

ScriptWindow::ScriptWindow() : wxFrame(nullptr, wxID_ANY, "Script Output") {
    txt = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxPoint(150, 350), wxSize(680, 200),
                         wxTE_READONLY | wxTE_MULTILINE | wxTE_RICH | wxTE_PROCESS_ENTER);
    txt->SetFont(wxFont(10, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false,
                        "Consolas"));
}

}  // namespace valdane::console
