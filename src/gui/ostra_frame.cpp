#include "gui/ostra_frame.h"

#include "gui/monitor_status.h"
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
    // The first field shows the console's status texts; the second the link and a running
    // statement; a third, only while monitors run, what they do.
    CreateStatusBar(2);
    showMonitorStatus();
    monitorClock_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { showMonitorStatus(); });
    monitorClock_.Start(500);
    shell->setStatusText = [this](const wxString& text) { SetStatusText(text); };
    shell->setRunStatusText = [this](const wxString& text) { SetStatusText(text, 1); };
    // Below a usable size the toolkit cannot lay out the scroll bars (and warns on the terminal).
    SetMinSize(FromDIP(wxSize(320, 200)));
    Update();
    Refresh();
    shell->SetFocus();
}

void OstraFrame::showMonitorStatus() {
    const std::string text = monitorStatusText();
    if (statusFieldsSet_ && text == shownMonitorStatus_) return;
    if (!statusFieldsSet_ || text.empty() != shownMonitorStatus_.empty()) {
        // The third field is there only while monitors run (a field without width would not
        // draw cleanly).
        const int widths[3] = {-1, 360, 320};
        const int fields = text.empty() ? 2 : 3;
        GetStatusBar()->SetFieldsCount(fields, widths);
        statusFieldsSet_ = true;
    }
    shownMonitorStatus_ = text;
    if (!text.empty()) SetStatusText(wxString::FromUTF8(text), 2);
}

}  // namespace valdane::console
