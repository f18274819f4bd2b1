#include "gui/monitor_dialog.h"

#include <algorithm>
#include <filesystem>

#include <wx/button.h>
#include <wx/checklst.h>
#include <wx/filepicker.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>

#include "gui/dialog_parts.h"
#include "gui/program_icon.h"
#include "prompt/monitor_statement.h"
#include "tools/monitor.h"
#include "tools/monitor_status.h"
#include "tools/quantities.h"

namespace valdane::gui {

std::vector<std::string> monitorQuantityNames() {
    std::vector<std::string> names;
    for (const Quantity& quantity : quantityTable()) names.push_back(quantity.name);
    return names;
}

namespace {
// The quantities ticked when the dialog opens: what is watched most.
bool tickedAtFirst(const std::string& name) { return name == "oop" || name == "ctemp"; }
}  // namespace

MonitorDialog::MonitorDialog(wxWindow* parent, std::vector<std::string> quantities,
                             std::function<bool(const std::string&, Ended)> run)
    : wxDialog(parent, wxID_ANY, kTitle, wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      quantities_(std::move(quantities)),
      run_(std::move(run)) {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(new wxStaticText(this, wxID_ANY, "Quantities"), 0, wxLEFT | wxRIGHT | wxTOP, 8);
    wxArrayString names;
    for (const std::string& name : quantities_) names.Add(wxString::FromUTF8(name));
    quantityList = new wxCheckListBox(this, wxID_ANY, wxDefaultPosition, wxSize(240, 180), names);
    for (unsigned i = 0; i < quantities_.size(); ++i) quantityList->Check(i, tickedAtFirst(quantities_[i]));
    sizer->Add(quantityList, 1, wxEXPAND | wxALL, 8);

    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticText(this, wxID_ANY, "Period (s)"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
    period = new wxSpinCtrlDouble(this, wxID_ANY, "0.5", wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 0.0,
                                  86400.0, 0.5, 0.1);
    period->SetDigits(2);
    row->Add(period, 1);
    sizer->Add(row, 0, wxEXPAND | wxLEFT | wxRIGHT, 8);

    sizer->Add(new wxStaticText(this, wxID_ANY, "CSV file (optional)"), 0, wxLEFT | wxRIGHT | wxTOP, 8);
    csvFile = new wxFilePickerCtrl(this, wxID_ANY, "", "CSV file", "CSV files (*.csv)|*.csv|All files|*",
                                   wxDefaultPosition, wxDefaultSize, wxFLP_SAVE | wxFLP_USE_TEXTCTRL);
    sizer->Add(csvFile, 0, wxEXPAND | wxALL, 8);

    note = new wxStaticText(this, wxID_ANY, "");
    sizer->Add(note, 0, wxEXPAND | wxLEFT | wxRIGHT, 8);

    const StartStopClose buttons = addStartStopClose(this, sizer);
    SetSizerAndFit(sizer);
    if (const wxIconBundle icons = loadProgramIcon(); icons.IsOk() && !icons.IsEmpty()) SetIcons(icons);

    // The status line follows the monitor while the dialog shows (the monitor may pause, or
    // stop by itself when the link closes).
    clock_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
        if (IsShown()) followMonitor();
    });
    clock_.Start(500);

    buttons.start->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { start(); });
    buttons.stop->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { stop(); });
}

void MonitorDialog::start() {
    if (starting_) {
        setNote("Starting: the console has not run the last Start yet.");
        return;
    }
    prompt::MonitorChoice choice;
    for (unsigned i = 0; i < quantities_.size(); ++i)
        if (quantityList->IsChecked(i)) choice.quantities.push_back(quantities_[i]);
    if (choice.quantities.empty()) {
        following_ = false;
        setNote("Tick at least one quantity.");
        return;
    }
    choice.periodSeconds = period->GetValue();
    const std::string file = csvFile->GetPath().utf8_string();
    if (!file.empty()) {
        choice.csvFile = file;
        std::error_code error;
        if (std::filesystem::exists(std::filesystem::u8path(file), error)) {
            const int answer = wxMessageBox(wxString::FromUTF8(file + " exists. Replace it?"), kTitle,
                                            wxYES_NO | wxICON_QUESTION, this);
            if (answer != wxYES) {
                following_ = false;
                setNote("Not started: choose another CSV file.");
                return;
            }
            choice.overwrite = true;
        }
    }
    // Only a monitor that this dialog made and that is still there is stopped first: after a
    // Start that failed there is none, and `monitor` may not even be a name.
    if (monitor_ != 0 && !findMonitor(monitor_)) monitor_ = 0;
    choice.replacing = monitor_ != 0;
    const std::uint64_t newestBefore = newestMonitorId();
    const bool taken = run_(prompt::monitorStartStatement(choice),
                            [this, alive = std::weak_ptr<int>(alive_), newestBefore](const std::string& shown) {
                                if (alive.lock()) startEnded(newestBefore, shown);
                            });
    if (taken) {
        starting_ = true;
        following_ = false;
        setNote("Starting at the console\u2026");
    } else {
        following_ = false;
        setNote("The console has a line half typed: finish or clear it first.");
    }
}

void MonitorDialog::startEnded(std::uint64_t newestBefore, const std::string& shown) {
    starting_ = false;
    // The statement made a monitor when one is newer than any before it; otherwise it failed
    // before it could, and the console shows why.
    const std::uint64_t newest = newestMonitorId();
    const std::string error = prompt::errorLineOf(shown);
    if (newest > newestBefore && findMonitor(newest)) {
        monitor_ = newest;
        following_ = true;
        followMonitor();
        // The monitor runs, but its chart may not have opened.
        if (!error.empty()) setNote(noteText_ + "\nThe chart: " + error);
        return;
    }
    // Whatever `monitor` holds now, it is not stopped by the next Start: a monitor started here
    // before was stopped by this one, unless that stop itself failed (`monitor` rebound).
    monitor_ = 0;
    following_ = false;
    setNote(error.empty() ? std::string("Not started: the console shows why.") : "Not started: " + error);
}

void MonitorDialog::stop() {
    if (starting_) {
        setNote("Starting: the console has not run the last Start yet.");
        return;
    }
    if (monitor_ == 0 || !findMonitor(monitor_)) {
        monitor_ = 0;
        following_ = false;
        setNote("No monitor was started here.");
        return;
    }
    if (run_(prompt::monitorStopStatement(), [this, alive = std::weak_ptr<int>(alive_)](const std::string&) {
            if (alive.lock()) followMonitor();
        })) {
        following_ = true;
    } else {
        setNote("The console has a line half typed: finish or clear it first.");
    }
}

void MonitorDialog::followMonitor() {
    if (!following_ || starting_) return;
    setNote(monitorNote(findMonitor(monitor_)));
}

void MonitorDialog::setNote(const std::string& text) {
    if (text == noteText_) return;
    noteText_ = text;
    showNote(*this, *note, text);
}

}  // namespace valdane::gui
