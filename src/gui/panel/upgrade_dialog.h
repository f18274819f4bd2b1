#pragma once
// The Upgrade firmware dialog: the image file chosen (its size, and the version text if the image
// carries one), a confirmation, then it.upgrade('app', file) run at the console as a user would
// type it, with the progress as the upgrade reports it (words sent, rate, time left), a Cancel
// that says first what a cancelled upgrade leaves behind (the console's own words for it), and
// the result text at the end.
#include <functional>
#include <memory>
#include <string>

#include <wx/dialog.h>
#include <wx/timer.h>

class wxButton;
class wxFilePickerCtrl;
class wxGauge;
class wxStaticText;

namespace valdane {
class UpgradeStatus;
}

namespace valdane::gui {

class UpgradeDialog : public wxDialog {
public:
    using Ended = std::function<void(const std::string& shown)>;
    using Run = std::function<bool(const std::string& statement, Ended ended)>;
    // `status` is the upgrade's progress as the link reports it; `interrupt` interrupts the
    // statement that runs at the console.
    UpgradeDialog(wxWindow* parent, Run run, std::shared_ptr<UpgradeStatus> status, std::function<void()> interrupt);

    static constexpr const char* kTitle = "Upgrade firmware";

    // Asked before the upgrade starts and before a Cancel; true goes on. By default a Yes/No
    // message box; tests answer it themselves.
    std::function<bool(const std::string& question)> confirm;

    // What the controls do (also for tests).
    void chooseFile(const std::string& path);
    void start();
    void cancel();
    // Follows the upgrade's progress (the dialog does so five times a second).
    void follow();

    bool running() const { return running_; }
    std::string fileText() const;
    std::string progressText() const;
    std::string resultText() const;

    wxFilePickerCtrl* file = nullptr;
    wxStaticText* fileInfo = nullptr;
    wxGauge* gauge = nullptr;
    wxStaticText* progressLine = nullptr;
    wxStaticText* result = nullptr;
    wxButton* startButton = nullptr;
    wxButton* cancelButton = nullptr;

private:
    void ended(const std::string& shown);
    void setResult(const std::string& text);

    Run run_;
    std::shared_ptr<UpgradeStatus> status_;
    std::function<void()> interrupt_;
    std::string path_;
    std::string resultText_;  // as set, before it is wrapped
    bool running_ = false;
    bool started_ = false;  // the upgrade reported progress: a Cancel reaches it
    wxTimer clock_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace valdane::gui
