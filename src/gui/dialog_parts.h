#pragma once
// Pieces that the dialogs which run statements at the console share: the Start, Stop and Close
// row, and a note line that wraps and grows the dialog to show a long reason whole.
#include <string>

class wxButton;
class wxSizer;
class wxStaticText;
class wxWindow;

namespace valdane::gui {

struct StartStopClose {
    wxButton* start;
    wxButton* stop;
    wxButton* close;
};

// Adds the row "Start  Stop  ...  Close" to `sizer`; Close hides `dialog`, as closing it does.
StartStopClose addStartStopClose(wxWindow* dialog, wxSizer* sizer);

// Shows `text` in `note`, wrapped to the dialog's width; the dialog grows to show it whole.
void showNote(wxWindow& dialog, wxStaticText& note, const std::string& text);

}  // namespace valdane::gui
