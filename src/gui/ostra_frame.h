#pragma once
// OstraFrame: the main window, holding the console.
#include <pybind11/pybind11.h>

#include <string>

#include <wx/frame.h>
#include <wx/timer.h>

#include "gui/console_widget.h"
#include "gui/ostra_menu.h"

namespace valdane::console {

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

protected:
    wxFrame& menuFrame() override { return *this; }
    ConsoleWidget& menuShell() override { return *shell; }

private:
    wxTimer monitorClock_;
    std::string shownMonitorStatus_;
    bool statusFieldsSet_ = false;
};

}  // namespace valdane::console
