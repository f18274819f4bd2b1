#pragma once
// OstraFrame: the main window, holding the console.
#include <pybind11/pybind11.h>

#include <string>
#include <vector>

#include <wx/frame.h>
#include <wx/timer.h>

#include "gui/console_widget.h"
#include "gui/ostra_menu.h"

namespace valdane::gui {

class OstraFrame : public wxFrame, public OstraMenu {
public:
    // `locals` is the console namespace and `InterpClass` the interpreter class; absent handles
    // leave the choice to the console widget. `shellOptions` go on to the console widget.
    // Needs no GIL: the widget takes it where it must.
    explicit OstraFrame(wxWindow* parent = nullptr, wxWindowID id = wxID_ANY,
                        const wxString& title = "Valdane CLI",
                        const wxPoint& pos = wxDefaultPosition,
                        const wxSize& size = wxDefaultSize, long style = wxDEFAULT_FRAME_STYLE,
                        pybind11::handle locals = {}, pybind11::handle InterpClass = {},
                        ConsoleWidgetOptions shellOptions = {});

    ConsoleWidget* shell = nullptr;

    // Shows what the running monitors do in a third field, there only while one runs.
    void showMonitorStatus();
    // The second field: the link, and a statement that runs.
    void showLinkStatus(const wxString& text);

protected:
    wxFrame& menuFrame() override { return *this; }
    ConsoleWidget& menuShell() override { return *shell; }

private:
    // The second and third fields are as wide as their texts; the first takes the rest.
    void fitStatusFields();

    wxTimer monitorClock_;
    std::string shownMonitorStatus_;
    std::string shownRecordStatus_;  // the last field, there only while a recording runs
    wxString shownLinkStatus_;
    std::vector<int> statusWidths_;  // as set last
};

}  // namespace valdane::gui
