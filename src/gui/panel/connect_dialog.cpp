/*
 * Lists COM ports, scans them and a chassis controller's slots on a BackgroundJob, and turns the
 * selected port or slot into a connect statement that runs at the console. A scan copies what it
 * needs (port numbers, waits, spin values) before it starts, and makes every change to the
 * widgets, ports_ and slots_ through posterFor, so the change runs on the GUI thread and is
 * dropped once alive_ is gone. scanning_ and the button states are set together when a scan
 * starts; every path of each scan ends by posting scanEnded, the only place that sets them back.
 */
#include "gui/panel/connect_dialog.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/listbox.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>

#include "gui/post_to_gui.h"
#include "gui/program_icon.h"
#include "link/port_names.h"
#include "prompt/panel_statements.h"
#include "tools/background_job.h"
#include "tools/discovery.h"

extern char** environ;

namespace valdane::gui {

// Starts from COM1 to COM8 and adds each n of a VALDANE_COM<n>= variable with 0 < n < 1000, then
// sorts and drops duplicates: VALDANE_COM12 and VALDANE_COM3 give 1 to 8 and 12, since 3 is
// already there.
std::vector<ListedPort> listedPorts() {
    std::vector<long long> numbers{1, 2, 3, 4, 5, 6, 7, 8};
    constexpr const char* kPrefix = "VALDANE_COM";
    for (char** entry = environ; entry && *entry; ++entry) {
        // Only the prefix is compared here; the digits after it are checked below.
        if (std::strncmp(*entry, kPrefix, std::strlen(kPrefix)) != 0) continue;
        const char* digits = *entry + std::strlen(kPrefix);
        char* end = nullptr;
        const long long n = std::strtoll(digits, &end, 10);
        // The digits must run straight up to the '=': VALDANE_COM12X=… and VALDANE_COM=… are
        // skipped, as are COM0 and COM1000.
        if (end != digits && *end == '=' && n > 0 && n < 1000) numbers.push_back(n);
    }
    std::sort(numbers.begin(), numbers.end());
    // unique only removes adjacent repeats, so it has to follow the sort.
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    std::vector<ListedPort> ports;
    for (const long long n : numbers) {
        ListedPort port;
        port.number = n;
        port.device = comPortDevice(static_cast<unsigned long>(n));
        ports.push_back(std::move(port));
    }
    return ports;
}

namespace {

std::string foundText(const ListedPort& port) {
    // NotScanned shows an empty Found cell; the return after the switch covers a value outside the
    // enum.
    switch (port.found) {
        case ListedPort::Found::NotScanned: return "";
        case ListedPort::Found::Answers: return "module answers";
        case ListedPort::Found::Silent: return "no answer";
        case ListedPort::Found::HeldHere: return "open here (not scanned)";
    }
    return "";
}

// Posts a change to the dialog that is dropped once the dialog has gone.
auto posterFor(const std::shared_ptr<int>& alive) {
    // Holds only a weak_ptr, so the job's copies of the poster never keep alive_ alive; the lock
    // is taken on the GUI thread right before the change runs.
    return [alive = std::weak_ptr<int>(alive)](std::function<void()> change) {
        postToGui([alive, change = std::move(change)] {
            if (alive.lock()) change();
        });
    };
}

}  // namespace

// ports_ is filled once here, so variables set after the dialog is made do not show.
ConnectDialog::ConnectDialog(wxWindow* parent, Run run)
    : wxDialog(parent, wxID_ANY, wxString::FromUTF8(kTitle), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      run_(std::move(run)),
      ports_(listedPorts()) {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(new wxStaticText(this, wxID_ANY, "&Ports"), 0, wxLEFT | wxRIGHT | wxTOP, FromDIP(8));
    portList = new wxListCtrl(this, wxID_ANY, wxDefaultPosition, FromDIP(wxSize(460, 170)),
                              wxLC_REPORT | wxLC_SINGLE_SEL);
    portList->AppendColumn("Port", wxLIST_FORMAT_LEFT, FromDIP(60));
    portList->AppendColumn("Device", wxLIST_FORMAT_LEFT, FromDIP(190));
    portList->AppendColumn("Baud", wxLIST_FORMAT_LEFT, FromDIP(70));
    portList->AppendColumn("Found", wxLIST_FORMAT_LEFT, FromDIP(130));
    // Rows go in ports_ order, so a list row number is an index into ports_; showPort,
    // selectedPortRow and the scans all rely on that.
    for (std::size_t i = 0; i < ports_.size(); ++i) {
        portList->InsertItem(static_cast<long>(i), wxString::Format("COM%lld", ports_[i].number));
        showPort(i);
    }
    // The first port starts selected, so Connect and Scan slots work without the user picking one.
    if (!ports_.empty()) portList->SetItemState(0, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                                                wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    sizer->Add(portList, 1, wxEXPAND | wxALL, FromDIP(8));

    auto* chassisRow = new wxBoxSizer(wxHORIZONTAL);
    chassisRow->Add(new wxStaticText(this, wxID_ANY, "C&hassis"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, FromDIP(4));
    chassis = new wxSpinCtrl(this, wxID_ANY, "1", wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 1, 255, 1);
    chassisRow->Add(chassis, 1, wxRIGHT, FromDIP(8));
    chassisRow->Add(new wxStaticText(this, wxID_ANY, "De&vice"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, FromDIP(4));
    device = new wxSpinCtrl(this, wxID_ANY, "1", wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 1, 255, 1);
    chassisRow->Add(device, 1);
    sizer->Add(chassisRow, 0, wxEXPAND | wxLEFT | wxRIGHT, FromDIP(8));
    sizer->Add(new wxStaticText(this, wxID_ANY, "S&lots of a chassis controller (select none for a module on the port)"),
               0, wxLEFT | wxRIGHT | wxTOP, FromDIP(8));
    slotList = new wxListBox(this, wxID_ANY, wxDefaultPosition, FromDIP(wxSize(460, 110)));
    sizer->Add(slotList, 1, wxEXPAND | wxALL, FromDIP(8));

    // A placeholder range; each scan sets its own.
    progress = new wxGauge(this, wxID_ANY, 1);
    sizer->Add(progress, 0, wxEXPAND | wxLEFT | wxRIGHT, FromDIP(8));
    note = new wxStaticText(this, wxID_ANY, "Scan to find where a module answers.");
    sizer->Add(note, 0, wxEXPAND | wxALL, FromDIP(8));

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    scanButton = new wxButton(this, wxID_ANY, "&Scan ports");
    slotsButton = new wxButton(this, wxID_ANY, "Scan sl&ots");
    cancelButton = new wxButton(this, wxID_ANY, "Ca&ncel scan");
    connectButton = new wxButton(this, wxID_OK, "&Connect");
    auto* closeButton = new wxButton(this, wxID_CLOSE, "Close");
    cancelButton->Disable();
    for (wxButton* b : {scanButton, slotsButton, cancelButton}) buttons->Add(b, 0, wxRIGHT, FromDIP(6));
    buttons->AddStretchSpacer();
    buttons->Add(connectButton, 0, wxRIGHT, FromDIP(6));
    buttons->Add(closeButton);
    sizer->Add(buttons, 0, wxEXPAND | wxALL, FromDIP(8));
    SetSizerAndFit(sizer);
    connectButton->SetDefault();
    // Escape acts as Close, and Enter as Connect through the default button.
    SetEscapeId(wxID_CLOSE);
    if (const wxIconBundle icons = loadProgramIcon(); icons.IsOk() && !icons.IsEmpty()) SetIcons(icons);

    scanButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { scanPorts(); });
    slotsButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { scanSlots(); });
    cancelButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { cancelScan(); });
    connectButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { connect(); });
    // Closing only hides the dialog, so a running scan keeps posting to it and the lists stay for
    // the next showing.
    closeButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Hide(); });
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { Hide(); });
    portList->Bind(wxEVT_LIST_ITEM_SELECTED, [this](wxListEvent&) {
        // The slots listed are those of the port that was scanned.
        if (selectedPortRow() >= 0 && ports_[static_cast<std::size_t>(selectedPortRow())].number != slotsOfPort_) {
            slotList->Clear();
            slots_.clear();
            slotsOfPort_ = -1;
        }
    });
}

// Resets the job in the destructor body, before alive_ is destroyed with the other members.
ConnectDialog::~ConnectDialog() { scan_.reset(); }

void ConnectDialog::showPort(std::size_t row) {
    const ListedPort& port = ports_[row];
    const long item = static_cast<long>(row);
    portList->SetItem(item, 1, wxString::FromUTF8(port.device));
    // The Baud cell stays blank until a scan finds a rate.
    portList->SetItem(item, 2, port.baud ? wxString::Format("%llu", *port.baud) : wxString());
    portList->SetItem(item, 3, wxString::FromUTF8(foundText(port)));
}

// Searching from -1 returns the first selected row, or -1 when none is selected.
long ConnectDialog::selectedPortRow() const { return portList->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); }

bool ConnectDialog::scanning() const { return scanning_; }

std::string ConnectDialog::noteText() const { return noteText_; }

void ConnectDialog::setNote(const std::string& text) {
    noteText_ = text;
    note->SetLabel(wxString::FromUTF8(text));
    // Wraps to the client width less the two 8 DIP margins, but never narrower than 300 DIP: a
    // width of 500 wraps at 484, a width of 250 at 300.
    note->Wrap(std::max(FromDIP(300), GetClientSize().x - FromDIP(16)));
    // Wrapping can change the label's height, so the sizer lays out again.
    Layout();
}

void ConnectDialog::scanEnded(const std::string& text) {
    scanning_ = false;
    scanButton->Enable();
    slotsButton->Enable();
    cancelButton->Disable();
    setNote(text);
}

void ConnectDialog::scanPorts() {
    // A second click during any scan is ignored; cancelScan is the only way to end one early.
    if (scanning()) return;
    std::vector<long long> numbers;
    for (ListedPort& port : ports_) {
        numbers.push_back(port.number);
        // Old results are cleared first, so no row keeps a result this scan has not confirmed.
        port.found = ListedPort::Found::NotScanned;
        port.baud.reset();
    }
    for (std::size_t i = 0; i < ports_.size(); ++i) showPort(i);
    // One gauge step per port, with at least one so the range is never zero.
    progress->SetRange(static_cast<int>(std::max<std::size_t>(1, numbers.size())));
    progress->SetValue(0);
    scanning_ = true;
    scanButton->Disable();
    slotsButton->Disable();
    cancelButton->Enable();
    setNote("Scanning\u2026");
    const auto post = posterFor(alive_);
    // The job uses this copy, so changing portWait during a scan does not affect it.
    const auto wait = portWait;
    // The job touches this only inside posted changes, which run on the GUI thread and only while
    // alive_ exists.
    scan_ = std::make_unique<BackgroundJob>([this, post, numbers, wait](BackgroundJob::Control& control) {
        std::size_t found = 0;
        for (std::size_t i = 0; i < numbers.size(); ++i) {
            // A stop is checked before each port; the ports still ahead stay NotScanned.
            if (control.stopping()) {
                post([this, found] { scanEnded("Scan cancelled; " + std::to_string(found) + " found so far."); });
                return;
            }
            // Posted before the probe, so the note names the port being waited on.
            post([this, i, n = numbers[i], total = numbers.size()] {
                setNote("Scanning COM" + std::to_string(n) + " (" + std::to_string(i + 1) + " of " +
                        std::to_string(total) + ")\u2026");
            });
            ListedPort::Found what = ListedPort::Found::Silent;
            std::optional<unsigned long long> rate;
            try {
                // Ports that portHeldHere reports are marked HeldHere and not probed.
                if (portHeldHere(numbers[i])) {
                    what = ListedPort::Found::HeldHere;
                } else {
                    // A rate means a module answered; found counts these for the closing note.
                    rate = probePort(numbers[i], wait);
                    if (rate) {
                        what = ListedPort::Found::Answers;
                        ++found;
                    }
                }
            } catch (const WaitCancelled&) {
                continue;  // the Cancel ended the probe's wait: the next round says so
            } catch (const std::exception& e) {
                // Any other exception ends the whole scan; the ports left stay NotScanned.
                post([this, why = std::string(e.what())] { scanEnded("The scan failed: " + why); });
                return;
            }
            // An Answers or HeldHere result is still shown after a stop, but a silence may come
            // from the stop itself, so that row stays NotScanned.
            if (control.stopping() && what == ListedPort::Found::Silent) continue;  // cut short: not known
            // numbers was built in ports_ order, so i indexes both; progress becomes i + 1 out of
            // numbers.size().
            post([this, i, what, rate] {
                ports_[i].found = what;
                ports_[i].baud = rate;
                showPort(i);
                progress->SetValue(static_cast<int>(i + 1));
            });
        }
        post([this, found] {
            // With found equal to 1 this reads "A module answers on 1 port."
            scanEnded(found == 0 ? std::string("No module answers on these ports.")
                                 : "A module answers on " + std::to_string(found) + (found == 1 ? " port." : " ports."));
        });
    });
}

void ConnectDialog::scanSlots() {
    if (scanning()) return;
    // The spin values are read here on the GUI thread and passed to the job as copies.
    const long row = selectedPortRow();
    if (row < 0) {
        setNote("Select the chassis controller's port first.");
        return;
    }
    const long long port = ports_[static_cast<std::size_t>(row)].number;
    const long long chassisNumber = chassis->GetValue();
    const long long deviceNumber = device->GetValue();
    slotList->Clear();
    slots_.clear();
    // Set at the start, so connect pairs a slot selection with this port even while slots are
    // still arriving.
    slotsOfPort_ = port;
    // slotCount of 16 gives 16 steps; at least one keeps the range valid when slotCount is 0.
    progress->SetRange(std::max(1, slotCount));
    progress->SetValue(0);
    scanning_ = true;
    scanButton->Disable();
    slotsButton->Disable();
    cancelButton->Enable();
    setNote("Asking the controller on COM" + std::to_string(port) + "\u2026");
    const auto post = posterFor(alive_);
    const auto wait = slotWait;
    const int count = slotCount;
    scan_ = std::make_unique<BackgroundJob>(
        [this, post, wait, count, port, chassisNumber, deviceNumber](BackgroundJob::Control& control) {
            std::optional<ChassisProbe> probe;
            // A controller that got stray bytes (a port scan's probes at other rates) takes the
            // pass line as the end of that line and answers it with an error: once more, then.
            for (int attempt = 1; !probe; ++attempt) {
                try {
                    // If the probe's constructor throws, probe stays empty and the loop goes
                    // round.
                    probe.emplace(port, chassisNumber, deviceNumber, wait);
                } catch (const std::exception& e) {
                    if (attempt < 2 && !portHeldHere(port) && !control.stopping()) continue;
                    post([this, why = std::string(e.what())] { scanEnded(why); });
                    return;
                } catch (const WaitCancelled&) {
                    post([this] { scanEnded("Scan cancelled."); });
                    return;
                }
            }
            int answering = 0;
            // Slots are numbered from 1 to count.
            for (int slot = 1; slot <= count; ++slot) {
                if (control.stopping()) break;
                bool answers = false;
                try {
                    answers = probe->slotAnswers(slot);
                } catch (const std::exception& e) {
                    post([this, why = std::string(e.what())] { scanEnded(why); });
                    return;
                } catch (const WaitCancelled&) {
                    break;
                }
                // A stop that came during this slot's probe drops its answer, whether true or
                // false.
                if (control.stopping()) break;
                if (answers) ++answering;
                post([this, slot, answers] {
                    // slots_ and slotList grow in the same change, in slot order, so a list row
                    // number indexes slots_, which connect relies on.
                    slots_.emplace_back(slot, answers);
                    slotList->Append(wxString::Format("Slot %d: %s", slot, answers ? "unit answers" : "empty"));
                    progress->SetValue(slot);
                });
            }
            const bool cut = control.stopping();
            // With answering 3 and no stop this reads "3 slots answer; the others are empty."
            post([this, answering, cut] {
                std::string text = cut ? "Scan cancelled; " : "";
                text += std::to_string(answering) + (answering == 1 ? " slot answers" : " slots answer") +
                        "; the others are empty.";
                scanEnded(text);
            });
        });
}

void ConnectDialog::cancelScan() {
    if (!scanning()) return;
    // Only asks the job to stop; scanning_ stays true and the scan buttons stay disabled until the
    // job posts scanEnded.
    scan_->requestStop();
    setNote("Cancelling\u2026");
}

void ConnectDialog::connect() {
    const long row = selectedPortRow();
    if (row < 0) {
        setNote("Select a port first.");
        return;
    }
    const ListedPort& port = ports_[static_cast<std::size_t>(row)];
    std::string statement;
    const int slotRow = slotList->GetSelection();
    // A slot selection counts only when the slots listed belong to the selected port; otherwise
    // the port is connected to directly, at the rate its scan found, if any.
    if (slotRow != wxNOT_FOUND && slotsOfPort_ == port.number) {
        const auto& [slot, answers] = slots_[static_cast<std::size_t>(slotRow)];
        if (!answers) {
            setNote("Slot " + std::to_string(slot) + " is empty: no unit answers there.");
            return;
        }
        // Chassis and device come from the spins as they are now, which may differ from their
        // values when the slots were scanned.
        statement = prompt::connectOrloStatement(port.number, chassis->GetValue(), slot, device->GetValue());
    } else {
        statement = prompt::connectStatement(port.number, port.baud);
    }
    // The callback checks alive_ itself, as posterFor does, so it does nothing once the dialog is
    // gone.
    const bool taken = run_(statement, [this, alive = std::weak_ptr<int>(alive_)](const std::string& shown) {
        if (!alive.lock()) return;
        // Keeps the last line that is not empty: "ok\nConnected\n\n" gives "Connected", and text
        // made only of newlines gives an empty line.
        const std::size_t end = shown.find_last_not_of('\n');
        std::string last = end == std::string::npos ? std::string() : shown.substr(0, end + 1);
        last = last.substr(last.rfind('\n') == std::string::npos ? 0 : last.rfind('\n') + 1);
        setNote("The console answered: " + last);
    });
    if (taken) {
        setNote("Connecting at the console: " + statement);
    } else {
        // A false from run_ means the console did not take the statement, and the note tells the
        // user why.
        setNote("The console has a line half typed: finish or clear it first.");
    }
}

}  // namespace valdane::gui
