#include "gui/monitor_dialog.h"

#include <filesystem>

#include <wx/button.h>
#include <wx/checklst.h>
#include <wx/filepicker.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>

#include "tools/quantities.h"
#include "console_model/monitor_statement.h"
#include "gui/program_icon.h"

namespace valdane::console {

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
                             std::function<bool(const std::string&)> run)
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

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    auto* startButton = new wxButton(this, wxID_ANY, "Start");
    auto* stopButton = new wxButton(this, wxID_ANY, "Stop");
    auto* closeButton = new wxButton(this, wxID_CLOSE, "Close");
    buttons->Add(startButton, 0, wxRIGHT, 8);
    buttons->Add(stopButton, 0, wxRIGHT, 8);
    buttons->AddStretchSpacer();
    buttons->Add(closeButton);
    sizer->Add(buttons, 0, wxEXPAND | wxALL, 8);
    SetSizerAndFit(sizer);
    if (const wxIconBundle icons = loadProgramIcon(); icons.IsOk() && !icons.IsEmpty()) SetIcons(icons);

    startButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { start(); });
    stopButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { stop(); });
    closeButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Hide(); });
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { Hide(); });
}

void MonitorDialog::start() {
    MonitorChoice choice;
    for (unsigned i = 0; i < quantities_.size(); ++i)
        if (quantityList->IsChecked(i)) choice.quantities.push_back(quantities_[i]);
    if (choice.quantities.empty()) {
        note->SetLabel("Tick at least one quantity.");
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
                note->SetLabel("Not started: choose another CSV file.");
                return;
            }
            choice.overwrite = true;
        }
    }
    choice.replacing = started_;
    if (run_(monitorStartStatement(choice))) {
        started_ = true;
        note->SetLabel("Started at the console (as `monitor`).");
    } else {
        note->SetLabel("The console has a line half typed: finish or clear it first.");
    }
}

void MonitorDialog::stop() {
    if (!started_) {
        note->SetLabel("No monitor was started here.");
        return;
    }
    if (run_(monitorStopStatement())) {
        started_ = false;
        note->SetLabel("Stopped.");
    } else {
        note->SetLabel("The console has a line half typed: finish or clear it first.");
    }
}

}  // namespace valdane::console
