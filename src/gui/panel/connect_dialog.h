#pragma once
// The Connect dialog (menu Tools and the toolbar): the COM ports with a module that answers,
// found as the scan goes (with its progress, and a Cancel), the ports that VALDANE_COM<n> names
// listed by what they name (a device or a terminal server's address); for a chassis controller,
// the slots of a chassis that answer and those that are empty. Connect runs it.connect(...) or
// it.connectOrlo(...) at the console, as a user would type it. The scans run on a thread of
// their own with command objects of their own (tools/discovery.h), never the user's `it`.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <wx/dialog.h>

class wxButton;
class wxGauge;
class wxListBox;
class wxListCtrl;
class wxSpinCtrl;
class wxStaticText;

namespace valdane {
class BackgroundJob;
}

namespace valdane::gui {

// A COM port the dialog lists, and what a scan found there.
struct ListedPort {
    long long number = 0;
    std::string device;  // the device path or network address it names
    enum class Found { NotScanned, Answers, Silent, HeldHere } found = Found::NotScanned;
    std::optional<unsigned long long> baud;
};

// COM1 to COM8 and every COMn that a VALDANE_COM<n> variable names, in number order.
std::vector<ListedPort> listedPorts();

class ConnectDialog : public wxDialog {
public:
    using Ended = std::function<void(const std::string& shown)>;
    using Run = std::function<bool(const std::string& statement, Ended ended)>;
    ConnectDialog(wxWindow* parent, Run run);
    ~ConnectDialog() override;

    static constexpr const char* kTitle = "Connect";

    // What the buttons do (also for tests).
    void scanPorts();
    void scanSlots();
    void cancelScan();
    void connect();
    bool scanning() const;

    // Each probe's wait (the scans' defaults); tests shorten them.
    std::chrono::milliseconds portWait{100};
    std::chrono::milliseconds slotWait{300};
    int slotCount = 16;

    const std::vector<ListedPort>& ports() const { return ports_; }
    // Per slot scanned: whether its unit answers.
    const std::vector<std::pair<long long, bool>>& slots() const { return slots_; }
    std::string noteText() const;

    wxListCtrl* portList = nullptr;
    wxListBox* slotList = nullptr;
    wxSpinCtrl* chassis = nullptr;
    wxSpinCtrl* device = nullptr;
    wxGauge* progress = nullptr;
    wxStaticText* note = nullptr;
    wxButton* scanButton = nullptr;
    wxButton* slotsButton = nullptr;
    wxButton* cancelButton = nullptr;
    wxButton* connectButton = nullptr;

private:
    void showPort(std::size_t row);
    void setNote(const std::string& text);
    void scanEnded(const std::string& text);
    long selectedPortRow() const;

    Run run_;
    std::vector<ListedPort> ports_;
    std::vector<std::pair<long long, bool>> slots_;
    long long slotsOfPort_ = -1;
    bool scanning_ = false;  // from a scan's start to the showing of its end
    std::string noteText_;  // as set, before it is wrapped  // the port whose slots are listed
    std::unique_ptr<BackgroundJob> scan_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);  // for what the scan posts
};

}  // namespace valdane::gui
