/*
 * Builds the parts that statement dialogs share: a Start, Stop and Close row and a note that wraps
 * long text. Only Close is bound here; the caller binds Start and Stop.
 */
#include "gui/dialog_parts.h"

#include <algorithm>

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

namespace valdane::gui {

StartStopClose addStartStopClose(wxWindow* dialog, wxSizer* sizer) {
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    StartStopClose row{new wxButton(dialog, wxID_ANY, "Start"), new wxButton(dialog, wxID_ANY, "Stop"),
                       new wxButton(dialog, wxID_CLOSE, "Close")};
    buttons->Add(row.start, 0, wxRIGHT, 8);
    buttons->Add(row.stop, 0, wxRIGHT, 8);
    buttons->AddStretchSpacer();
    buttons->Add(row.close);
    sizer->Add(buttons, 0, wxEXPAND | wxALL, 8);
    // Close and the title-bar close both only hide the dialog, so the dialog and its buttons
    // remain for the next show.
    row.close->Bind(wxEVT_BUTTON, [dialog](wxCommandEvent&) { dialog->Hide(); });
    dialog->Bind(wxEVT_CLOSE_WINDOW, [dialog](wxCloseEvent&) { dialog->Hide(); });
    return row;
}

void showNote(wxWindow& dialog, wxStaticText& note, const std::string& text) {
    note.SetLabel(wxString::FromUTF8(text));
    // Long reasons wrap within the dialog, which grows to show them whole.
    note.Wrap(std::max(dialog.FromDIP(240), dialog.GetClientSize().x - dialog.FromDIP(16)));
    if (wxSizer* sizer = dialog.GetSizer()) {
        const wxSize wanted = sizer->GetMinSize();
        // The dialog only grows. Its width stays, and its height rises to the sizer's minimum when
        // the wrapped note needs more.
        if (wanted.y > dialog.GetClientSize().y) dialog.SetClientSize(wxSize(dialog.GetClientSize().x, wanted.y));
        dialog.Layout();
    }
}

}  // namespace valdane::gui
