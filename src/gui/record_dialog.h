#pragma once
// The Record frames dialog (menu Tools, "Record frames…"): records what the link carries to a
// pcapng file for Wireshark or tshark, started and stopped with a button. It runs at the console
// the statements a user would type (recording = valdane.record(it, ...), recording.stop()), so
// that what runs is visible and the recording stays at hand as `recording`.
#include <functional>
#include <memory>
#include <string>

#include <wx/dialog.h>
#include <wx/timer.h>

class wxFilePickerCtrl;
class wxStaticText;

namespace valdane::gui {

// The statements the dialog runs; `file` is quoted as a Python string.
std::string recordStartStatement(const std::string& file, bool overwrite);
std::string recordStopStatement();

class RecordDialog : public wxDialog {
public:
    using Ended = std::function<void(const std::string& shown)>;
    // `run` runs a statement at the console and calls `ended` once it has run (false, and
    // nothing called, when the console cannot take it now).
    RecordDialog(wxWindow* parent, std::function<bool(const std::string& statement, Ended ended)> run);

    static constexpr const char* kTitle = "Record frames";

    void start();
    void stop();
    // The status line: the recording that runs and its frames, or why none does.
    void follow();
    const std::string& noteText() const { return noteText_; }

    wxFilePickerCtrl* file = nullptr;
    wxStaticText* note = nullptr;

private:
    void setNote(const std::string& text);

    std::function<bool(const std::string&, Ended)> run_;
    bool waiting_ = false;  // a statement waits for the console
    std::string noteText_;
    wxTimer clock_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace valdane::gui
