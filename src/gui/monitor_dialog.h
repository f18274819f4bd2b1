#pragma once
// The Monitor dialog (menu Tools, "Monitor…"): for users who do not type Python, it starts a
// monitor of the quantities they tick, at the period they set, optionally logging to a CSV file,
// with its live chart; and stops it again. It does so by running, at the console, the statements
// a user would type (valdane.Monitor(...), monitor.plot(), monitor.stop()), so that what runs is
// visible, reaches the link the same way, and its data stay at hand as `monitor`.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <wx/dialog.h>
#include <wx/timer.h>

class wxCheckListBox;
class wxFilePickerCtrl;
class wxSpinCtrlDouble;
class wxStaticText;

namespace valdane::gui {

// The names of the quantities that a monitor can sample.
std::vector<std::string> monitorQuantityNames();

class MonitorDialog : public wxDialog {
public:
    // Called once the console has run a statement, with what it showed for it.
    using Ended = std::function<void(const std::string& shown)>;
    // `quantities` are the names offered; `run` runs a statement at the console and calls
    // `ended` once it has run (false, and nothing called, when the console cannot take it now).
    MonitorDialog(wxWindow* parent, std::vector<std::string> quantities,
                  std::function<bool(const std::string& statement, Ended ended)> run);

    static constexpr const char* kTitle = "Monitor";

    // What the buttons do (also for tests).
    void start();
    void stop();
    // The status line follows the monitor started here (the dialog does so twice a second).
    void followMonitor();
    // What the status line says (it is wrapped to the dialog's width when shown).
    const std::string& noteText() const { return noteText_; }

    wxCheckListBox* quantityList = nullptr;
    wxSpinCtrlDouble* period = nullptr;
    wxFilePickerCtrl* csvFile = nullptr;
    wxStaticText* note = nullptr;

private:
    void startEnded(std::uint64_t newestBefore, const std::string& shown);
    void setNote(const std::string& text);

    std::vector<std::string> quantities_;
    std::function<bool(const std::string&, Ended)> run_;
    // The monitor that a Start here made and bound to `monitor` (0: none); the status line
    // follows it until a Start fails or is refused.
    std::uint64_t monitor_ = 0;
    bool following_ = false;
    bool starting_ = false;  // a Start waits for the console
    std::string noteText_;
    wxTimer clock_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);  // for what the console calls back
};

}  // namespace valdane::gui
