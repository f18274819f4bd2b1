#include "gui/ostra_frame.h"

#include "gui/program_icon.h"

namespace valdane::console {

OstraFrame::OstraFrame(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                       const wxSize& size, long style, pybind11::handle locals,
                       pybind11::handle InterpClass, ConsoleWidgetOptions shellOptions)
    : wxFrame(parent, id, title, pos, size, style) {
    if (const wxIconBundle icons = loadProgramIcon(); icons.IsOk() && !icons.IsEmpty()) {
        SetIcons(icons);
    }
    // The frame's only child besides the status bar: it fills the client area.
    shell = new ConsoleWidget(this, wxID_ANY, locals, InterpClass, std::move(shellOptions));
    createMenus();
    // The first field shows the console's status texts; the second the link and a running statement.
    CreateStatusBar(2);
    const int widths[2] = {-1, 360};
    SetStatusWidths(2, widths);
    shell->setStatusText = [this](const wxString& text) { SetStatusText(text); };
    shell->setRunStatusText = [this](const wxString& text) { SetStatusText(text, 1); };
    // Below a usable size the toolkit cannot lay out the scroll bars (and warns on the terminal).
    SetMinSize(FromDIP(wxSize(320, 200)));
    Update();
    Refresh();
    shell->SetFocus();
}

}  // namespace valdane::console
