/*
 * Builds the main window by setting the program icon when one loads and filling the frame with the
 * console widget. It then adds the menus and a one-field status bar, whose text the widget sets
 * through its callback.
 */
#include "console/ostra_frame.h"

#include "console/program_icon.h"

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
    CreateStatusBar(1);
    shell->setStatusText = [this](const wxString& text) { SetStatusText(text); };
    Update();
    Refresh();
    // Focus goes to the widget last, after the layout is refreshed, so typing starts in the
    // console.
    shell->SetFocus();
}

}  // namespace valdane::console
