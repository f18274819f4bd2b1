#include "gui/ostra_frame.h"

#include "gui/program_icon.h"
#include "tools/frame_recording.h"
#include "tools/monitor_status.h"

namespace valdane::gui {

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
    shell->setRunStatusText = [this](const wxString& text) { showLinkStatus(text); };
    // Below a usable size the toolkit cannot lay out the scroll bars (and warns on the terminal).
    SetMinSize(FromDIP(wxSize(320, 200)));
    Update();
    Refresh();
    shell->SetFocus();
}

void OstraFrame::showMonitorStatus() {
    const std::string text = monitorStatusText();
    const std::string recording = recordingStatusText();
    if (!statusWidths_.empty() && text == shownMonitorStatus_ && recording == shownRecordStatus_) return;
    shownMonitorStatus_ = text;
    shownRecordStatus_ = recording;
    fitStatusFields();
    if (!text.empty()) SetStatusText(wxString::FromUTF8(text), 2);
    // A recording's field comes last: after the monitors' when they run.
    if (!recording.empty()) SetStatusText(wxString::FromUTF8(recording), text.empty() ? 2 : 3);
}

void OstraFrame::showLinkStatus(const wxString& text) {
    shownLinkStatus_ = text;
    fitStatusFields();
    SetStatusText(text, 1);
}

void OstraFrame::fitStatusFields() {
    wxStatusBar* bar = GetStatusBar();
    if (!bar) return;
    // The text, the field's margins and borders, and a little room: a field cut to less shows
    // its text cut off ("...chassis 1 slot 7 devi...").
    const auto fit = [bar](const wxString& text) {
        return bar->GetTextExtent(text).x + 2 * bar->GetBorderX() + bar->FromDIP(16);
    };
    std::vector<int> widths{-1, fit(shownLinkStatus_)};
    // The third field is there only while monitors run (a field without width would not draw
    // cleanly).
    if (!shownMonitorStatus_.empty()) widths.push_back(fit(wxString::FromUTF8(shownMonitorStatus_)));
    if (!shownRecordStatus_.empty()) widths.push_back(fit(wxString::FromUTF8(shownRecordStatus_)));
    if (widths == statusWidths_) return;
    const int count = static_cast<int>(widths.size());
    if (bar->GetFieldsCount() != count) {
        bar->SetFieldsCount(count, widths.data());
    } else {
        bar->SetStatusWidths(count, widths.data());
    }
    statusWidths_ = std::move(widths);
}

}  // namespace valdane::gui
