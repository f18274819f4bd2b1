/*
 * Builds the console statements that start and stop a frame recording, and drives them from the
 * dialog's buttons. start() and stop() each hand one statement to run_ and set waiting_ until its
 * ended callback arrives, so no second statement is sent meanwhile. A 500 ms timer calls follow()
 * while the dialog is shown; follow() reports the running recording, or keeps the last reason a
 * statement was refused or failed. Every note goes through setNote, which keeps the text for
 * noteText() and for follow()'s checks.
 */
#include "gui/record_dialog.h"

#include <algorithm>
#include <filesystem>

#include <wx/button.h>
#include <wx/filepicker.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "gui/dialog_parts.h"
#include "gui/program_icon.h"
#include "prompt/monitor_statement.h"
#include "tools/frame_recording.h"

namespace valdane::gui {

// With overwrite true the statement adds overwrite=True. start() asks for it only after the user
// agreed to replace an existing file.
std::string recordStartStatement(const std::string& file, bool overwrite) {
    return "recording = valdane.record(it, " + prompt::pythonStringLiteral(file) +
           (overwrite ? ", overwrite=True)" : ")");
}

std::string recordStopStatement() { return "recording.stop()"; }

RecordDialog::RecordDialog(wxWindow* parent, std::function<bool(const std::string&, Ended)> run)
    : wxDialog(parent, wxID_ANY, kTitle, wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      run_(std::move(run)) {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(new wxStaticText(this, wxID_ANY, "Capture file (pcapng)"), 0, wxLEFT | wxRIGHT | wxTOP, 8);
    file = new wxFilePickerCtrl(this, wxID_ANY, "", "Capture file", "Capture files (*.pcapng)|*.pcapng|All files|*",
                                wxDefaultPosition, wxSize(320, -1), wxFLP_SAVE | wxFLP_USE_TEXTCTRL);
    sizer->Add(file, 0, wxEXPAND | wxALL, 8);
    note = new wxStaticText(this, wxID_ANY, "");
    sizer->Add(note, 0, wxEXPAND | wxLEFT | wxRIGHT, 8);
    const StartStopClose buttons = addStartStopClose(this, sizer);
    SetSizerAndFit(sizer);
    if (const wxIconBundle icons = loadProgramIcon(); icons.IsOk() && !icons.IsEmpty()) SetIcons(icons);

    // The timer runs from construction on, and each tick does nothing while the dialog is hidden.
    clock_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
        if (IsShown()) follow();
    });
    clock_.Start(500);
    buttons.start->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { start(); });
    buttons.stop->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { stop(); });
    // Sets the first note before any tick.
    follow();
}

void RecordDialog::start() {
    if (waiting_) return setNote("Waiting: the console has not run the last statement yet.");
    if (!runningRecordings().empty()) return setNote("A recording runs already: stop it first.");
    const std::string path = file->GetPath().utf8_string();
    if (path.empty()) return setNote("Choose the capture file first.");
    bool overwrite = false;
    std::error_code error;
    // The error_code overload does not throw. A path whose existence cannot be checked counts as
    // absent, so no replacement is asked for.
    if (std::filesystem::exists(std::filesystem::u8path(path), error)) {
        if (wxMessageBox(wxString::FromUTF8(path + " exists. Replace it?"), kTitle, wxYES_NO | wxICON_QUESTION, this) !=
            wxYES)
            return setNote("Not started: choose another file.");
        overwrite = true;
    }
    // The weak pointer to alive_ makes a statement that ends after the dialog is destroyed do
    // nothing. An error line is reported only if no recording runs afterwards; otherwise follow()
    // shows the recording.
    const auto ended = [this, alive = std::weak_ptr<int>(alive_)](const std::string& shown) {
        if (!alive.lock()) return;
        waiting_ = false;
        const std::string failure = prompt::errorLineOf(shown);
        if (!failure.empty() && runningRecordings().empty()) return setNote("Not started: " + failure);
        follow();
    };
    // When run_ refuses, ended is never called, so waiting_ stays false and the buttons keep
    // working.
    if (!run_(recordStartStatement(path, overwrite), ended))
        return setNote("The console has a line half typed: finish or clear it first.");
    waiting_ = true;
    setNote("Starting at the console\u2026");
}

void RecordDialog::stop() {
    if (waiting_) return setNote("Waiting: the console has not run the last statement yet.");
    if (runningRecordings().empty()) return setNote("No recording runs.");
    const auto ended = [this, alive = std::weak_ptr<int>(alive_)](const std::string& shown) {
        if (!alive.lock()) return;
        waiting_ = false;
        const std::string failure = prompt::errorLineOf(shown);
        if (!failure.empty()) return setNote("Not stopped: " + failure);
        follow();
    };
    if (!run_(recordStopStatement(), ended))
        return setNote("The console has a line half typed: finish or clear it first.");
    waiting_ = true;
}

void RecordDialog::follow() {
    if (waiting_) return;
    const std::string running = recordingStatusText();
    if (!running.empty()) return setNote(running + " (at the console as `recording`).");
    // Notes of refusal or failure stay until something replaces them, instead of being overwritten
    // by the next tick.
    if (noteText_.rfind("Not ", 0) == 0 || noteText_.rfind("Choose", 0) == 0 || noteText_.rfind("The console", 0) == 0)
        return;
    setNote("No recording runs.");
}

void RecordDialog::setNote(const std::string& text) {
    if (text == noteText_) return;
    noteText_ = text;
    showNote(*this, *note, text);
}

}  // namespace valdane::gui
