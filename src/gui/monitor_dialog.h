#pragma once
// The Monitor dialog (menu Tools, "Monitor…"): for users who do not type Python, it starts a
// monitor of the quantities they tick, at the period they set, optionally logging to a CSV file,
// with its live chart; and stops it again. It does so by running, at the console, the statements
// a user would type (valdane.Monitor(...), monitor.plot(), monitor.stop()), so that what runs is
// visible, reaches the link the same way, and its data stay at hand as `monitor`.
#include <functional>
#include <string>
#include <vector>

#include <wx/dialog.h>

class wxCheckListBox;
class wxFilePickerCtrl;
class wxSpinCtrlDouble;
class wxStaticText;

namespace valdane::console {

// The names of the quantities that a monitor can sample.
std::vector<std::string> monitorQuantityNames();

class MonitorDialog : public wxDialog {
public:
    // `quantities` are the names offered; `run` runs a statement at the console (false when the
    // console cannot take it now).
    MonitorDialog(wxWindow* parent, std::vector<std::string> quantities,
                  std::function<bool(const std::string&)> run);

    static constexpr const char* kTitle = "Monitor";

    // What the buttons do (also for tests).
    void start();
    void stop();

    wxCheckListBox* quantityList = nullptr;
    wxSpinCtrlDouble* period = nullptr;
    wxFilePickerCtrl* csvFile = nullptr;
    wxStaticText* note = nullptr;

private:
    std::vector<std::string> quantities_;
    std::function<bool(const std::string&)> run_;
    bool started_ = false;  // a monitor started here may still run as `monitor`
};

}  // namespace valdane::console
