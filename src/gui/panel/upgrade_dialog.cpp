/*
 * A modeless dialog that writes a firmware image into the module by running the upgrade statement
 * at the console, as typed, and follows it. Choosing a file reads its size and first 64 bytes for
 * a summary; Upgrade asks for confirmation and hands the statement to run_; a 200 ms timer polls
 * the shared UpgradeStatus to move the gauge; the statement's end resets the buttons and shows the
 * console's last line. Cancel calls the interrupt callback only after progress has been seen.
 * Closing hides the dialog, so a running upgrade keeps its view.
 */
#include "gui/panel/upgrade_dialog.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <wx/button.h>
#include <wx/filepicker.h>
#include <wx/gauge.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "commands/firmware_upgrade.h"
#include "gui/program_icon.h"
#include "prompt/monitor_statement.h"
#include "prompt/panel_statements.h"
#include "tools/upgrade_status.h"

namespace valdane::gui {

namespace {

// The last line that the console showed for a statement: its result or its error.
std::string lastLine(const std::string& shown) {
    // An error line wins; otherwise trailing newlines are skipped and the last line kept:
    // "a\nb\n\n" gives "b", and an empty or all-newline text gives "".
    if (const std::string error = prompt::errorLineOf(shown); !error.empty()) return error;
    const std::size_t end = shown.find_last_not_of('\n');
    if (end == std::string::npos) return {};
    const std::size_t start = shown.rfind('\n', end);
    return shown.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1) + 1);
}

}  // namespace

UpgradeDialog::UpgradeDialog(wxWindow* parent, Run run, std::shared_ptr<UpgradeStatus> status,
                             std::function<void()> interrupt)
    : wxDialog(parent, wxID_ANY, kTitle, wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      run_(std::move(run)),
      status_(std::move(status)),
      interrupt_(std::move(interrupt)) {
    // The default question is a Yes/No box with No preselected; tests replace this member.
    confirm = [this](const std::string& question) {
        return wxMessageBox(wxString::FromUTF8(question), kTitle, wxYES_NO | wxNO_DEFAULT | wxICON_WARNING, this) ==
               wxYES;
    };
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(new wxStaticText(this, wxID_ANY, "&Image file"), 0, wxLEFT | wxRIGHT | wxTOP, FromDIP(8));
    file = new wxFilePickerCtrl(this, wxID_ANY, "", "Firmware image", "Images (*.bin)|*.bin|All files|*",
                                wxDefaultPosition, FromDIP(wxSize(420, -1)),
                                wxFLP_OPEN | wxFLP_FILE_MUST_EXIST | wxFLP_USE_TEXTCTRL);
    sizer->Add(file, 0, wxEXPAND | wxALL, FromDIP(8));
    fileInfo = new wxStaticText(this, wxID_ANY, "Choose the image to write into the module.");
    sizer->Add(fileInfo, 0, wxEXPAND | wxLEFT | wxRIGHT, FromDIP(8));
    // A range of 1000 moves the gauge in tenths of a percent.
    gauge = new wxGauge(this, wxID_ANY, 1000);
    sizer->Add(gauge, 0, wxEXPAND | wxALL, FromDIP(8));
    progressLine = new wxStaticText(this, wxID_ANY, " ");
    sizer->Add(progressLine, 0, wxEXPAND | wxLEFT | wxRIGHT, FromDIP(8));
    result = new wxStaticText(this, wxID_ANY, " ");
    sizer->Add(result, 0, wxEXPAND | wxALL, FromDIP(8));
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    startButton = new wxButton(this, wxID_ANY, "&Upgrade");
    cancelButton = new wxButton(this, wxID_ANY, "&Cancel upgrade");
    auto* closeButton = new wxButton(this, wxID_CLOSE, "Close");
    // Cancel stays disabled until follow() sees progress.
    cancelButton->Disable();
    buttons->Add(startButton, 0, wxRIGHT, FromDIP(6));
    buttons->Add(cancelButton, 0, wxRIGHT, FromDIP(6));
    buttons->AddStretchSpacer();
    buttons->Add(closeButton);
    sizer->Add(buttons, 0, wxEXPAND | wxALL, FromDIP(8));
    SetSizerAndFit(sizer);
    // Escape acts as Close, which only hides.
    SetEscapeId(wxID_CLOSE);
    if (const wxIconBundle icons = loadProgramIcon(); icons.IsOk() && !icons.IsEmpty()) SetIcons(icons);

    file->Bind(wxEVT_FILEPICKER_CHANGED, [this](wxFileDirPickerEvent&) { chooseFile(file->GetPath().utf8_string()); });
    startButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { start(); });
    cancelButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { cancel(); });
    closeButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Hide(); });
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { Hide(); });
    clock_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { follow(); });
    clock_.Start(200);
}

void UpgradeDialog::chooseFile(const std::string& path) {
    path_ = path;
    // Set only on change, so a call from the picker's own event does not set it again.
    if (file->GetPath().utf8_string() != path) file->SetPath(wxString::FromUTF8(path));
    std::error_code error;
    const auto fsPath = std::filesystem::u8path(path);
    if (!std::filesystem::is_regular_file(fsPath, error)) {
        fileInfo->SetLabel("Not a file that can be read.");
        return;
    }
    const auto size = std::filesystem::file_size(fsPath, error);
    std::string head(64, '\0');
    std::ifstream in(fsPath, std::ios::binary);
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    // A file under 64 bytes shortens head to what was read.
    head.resize(static_cast<std::size_t>(in.gcount()));
    const std::string version = imageVersionText(head);
    // Words are bytes rounded up to pairs: 1001 bytes make 501 words.
    std::string text = std::to_string(size) + " bytes (" + std::to_string((size + 1) / 2) + " words)";
    text += version.empty() ? std::string("; the image carries no version text.") : "; version \"" + version + "\".";
    fileInfo->SetLabel(wxString::FromUTF8(text));
    Layout();
}

void UpgradeDialog::start() {
    if (running_) return;
    if (path_.empty()) {
        setResult("Choose the image file first.");
        return;
    }
    const std::string question = "Write " + path_ + " into the module?\n\n" + fileInfo->GetLabel().utf8_string() +
                                 "\n\nThe module runs the new image at the end. Do not disconnect it meanwhile.";
    if (!confirm(question)) return;
    // The same guard as the panel's: the end callback reaches the dialog only while alive_ still
    // exists.
    const bool taken = run_(prompt::upgradeStatement(path_), [this, alive = std::weak_ptr<int>(alive_)](const std::string& shown) {
        if (alive.lock()) ended(shown);
    });
    if (!taken) {
        setResult("The console has a line half typed: finish or clear it first.");
        return;
    }
    // Set only once the console has taken the statement, so a refusal leaves the dialog idle.
    running_ = true;
    started_ = false;
    gauge->SetValue(0);
    progressLine->SetLabel("Starting at the console\u2026");
    setResult(" ");
    startButton->Disable();
}

void UpgradeDialog::follow() {
    if (!running_ || !status_) return;
    const Progress p = status_->progress();
    // Nothing moves until the status reports running with a nonzero total; 250 of 1000 words set
    // the gauge to 250.
    if (!status_->running() || p.total == 0) return;
    started_ = true;
    cancelButton->Enable();
    gauge->SetValue(static_cast<int>(1000.0 * static_cast<double>(p.done) / static_cast<double>(p.total)));
    char line[160];
    std::snprintf(line, sizeof line, "%zu of %zu words sent, %.0f words/s, %.0f s left", p.done, p.total, p.per_second,
                  p.seconds_left);
    progressLine->SetLabel(line);
}

void UpgradeDialog::cancel() {
    // Cancel does nothing before progress has been seen.
    if (!running_ || !started_) return;
    const Progress p = status_->progress();
    const std::string leaves = interruptedUpgradeText(p.done, p.total, p.total > 0 && p.done >= p.total);
    // The same words the console gives once it has stopped, asked before.
    if (!confirm("Cancel the upgrade?\n\nIf it is cancelled now: " + leaves)) return;
    // Checked again after the question, since the upgrade can end while it is open.
    if (running_ && status_->running()) interrupt_();
}

void UpgradeDialog::ended(const std::string& shown) {
    running_ = false;
    started_ = false;
    startButton->Enable();
    cancelButton->Disable();
    const Progress p = status_ ? status_->progress() : Progress{};
    // The gauge shows the last progress read, which may stop short of full.
    if (p.total > 0) gauge->SetValue(static_cast<int>(1000.0 * static_cast<double>(p.done) / static_cast<double>(p.total)));
    setResult(lastLine(shown));
}

void UpgradeDialog::setResult(const std::string& text) {
    resultText_ = text;
    result->SetLabel(wxString::FromUTF8(text));
    // Wraps at least 300 DIP wide; the dialog grows taller to fit the text, never shorter.
    result->Wrap(std::max(FromDIP(300), GetClientSize().x - FromDIP(16)));
    if (wxSizer* sizer = GetSizer()) {
        const wxSize wanted = sizer->GetMinSize();
        if (wanted.y > GetClientSize().y) SetClientSize(wxSize(GetClientSize().x, wanted.y));
        Layout();
    }
}

std::string UpgradeDialog::fileText() const { return fileInfo->GetLabel().utf8_string(); }
std::string UpgradeDialog::progressText() const { return progressLine->GetLabel().utf8_string(); }
// The exact text set, rather than the label, which Wrap can break into lines.
std::string UpgradeDialog::resultText() const { return resultText_; }

}  // namespace valdane::gui
