/*
 * Gives the front panel its place in the main window: menu items and toolbar tools that share ids,
 * a panel made and dropped on demand at the console's side or in a floating frame of its own, the
 * Connect and Upgrade dialogs made once and then shown again, and settings read and written
 * through wxFileConfig. Each panel made gets a new PanelReader; dropping the panel asks that
 * reader to stop and parks it in a static list until its ended() reports true, rather than
 * releasing it at once. showPanel and setPlace both end with syncMenu and remember, so check marks
 * and the file follow each change.
 */
#include "gui/panel/panel_host.h"

#include <vector>

#include <wx/artprov.h>
#include <wx/display.h>
#include <wx/fileconf.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/toolbar.h>

#include "commands/command_context.h"
#include "gui/console_widget.h"
#include "gui/panel/connect_dialog.h"
#include "gui/panel/front_panel.h"
#include "gui/panel/upgrade_dialog.h"
#include "gui/program_icon.h"
#include "interpreter/output_routing.h"
#include "tools/panel_readings.h"
#include "tools/upgrade_status.h"

namespace valdane::gui {

// Asked through confirmEmission; emissionAllowed_ keeps a yes for the rest of the session.
const char* const PanelHost::kEmissionQuestion =
    "Turn the laser's emission on?\n\nThe module then emits light at its output: make sure that the output is "
    "connected or covered. (Asked once in a session.)";

namespace {

// Readers that were asked to stop when the panel closed; they end on their own and are let go
// of when the panel opens again or at the end.
std::vector<std::shared_ptr<PanelReader>>& retiredReaders() {
    // Function-local static: one list for the whole program, built on first use.
    static std::vector<std::shared_ptr<PanelReader>> readers;
    return readers;
}

// An empty path gives nullptr, and each caller checks for it, so nothing is read or written. A
// fresh object reads the file anew; its destruction or Flush writes the changes.
std::unique_ptr<wxFileConfig> openSettings(const std::filesystem::path& file) {
    // A missing directory is created first; failure is ignored and left to the config object.
    if (file.empty()) return nullptr;
    std::error_code ignored;
    std::filesystem::create_directories(file.parent_path(), ignored);
    return std::make_unique<wxFileConfig>(wxEmptyString, wxEmptyString, wxString::FromUTF8(file.string()),
                                          wxEmptyString, wxCONFIG_USE_LOCAL_FILE);
}

// A remembered rectangle, if it is there and its corner is on a display now.
std::optional<wxRect> rememberedRect(wxFileConfig* settings, const wxString& group, bool withSize) {
    if (!settings) return std::nullopt;
    // Width and height stay -1 when not asked for or not stored, which makePanel() treats as no
    // remembered size.
    long x = 0, y = 0, w = -1, h = -1;
    if (!settings->Read(group + "/X", &x) || !settings->Read(group + "/Y", &y)) return std::nullopt;
    if (withSize) {
        settings->Read(group + "/Width", &w);
        settings->Read(group + "/Height", &h);
    }
    // Only the corner is checked: a rectangle stored on a display that is gone now is dropped, and
    // the default placing is used.
    if (wxDisplay::GetFromPoint(wxPoint(static_cast<int>(x), static_cast<int>(y))) == wxNOT_FOUND) return std::nullopt;
    return wxRect(static_cast<int>(x), static_cast<int>(y), static_cast<int>(w), static_cast<int>(h));
}

void rememberRect(wxFileConfig* settings, const wxString& group, const wxRect& rect, bool withSize) {
    settings->Write(group + "/X", static_cast<long>(rect.x));
    settings->Write(group + "/Y", static_cast<long>(rect.y));
    if (withSize) {
        settings->Write(group + "/Width", static_cast<long>(rect.width));
        settings->Write(group + "/Height", static_cast<long>(rect.height));
    }
}

// Dialogs keep only their position; without one they are centred on the main window.
void placeDialog(wxWindow& dialog, wxFileConfig* settings, const wxString& group) {
    if (const auto rect = rememberedRect(settings, group, false)) {
        dialog.Move(rect->GetPosition());
    } else {
        dialog.CentreOnParent();
    }
}

}  // namespace

PanelHost::PanelHost(wxFrame& frame, ConsoleWidget& shell, std::shared_ptr<CommandContext> link,
                     std::shared_ptr<UpgradeStatus> upgrade, std::filesystem::path settingsFile)
    : frame_(frame),
      shell_(shell),
      link_(std::move(link)),
      upgradeStatus_(std::move(upgrade)),
      settingsFile_(std::move(settingsFile)) {
    // The default question is a Yes/No box with No preselected; tests replace this member.
    confirmEmission = [this](const std::string& question) {
        return wxMessageBox(wxString::FromUTF8(question), "Front panel", wxYES_NO | wxNO_DEFAULT | wxICON_WARNING,
                            &frame_) == wxYES;
    };
    addMenuItems();
    addToolBar();
    bool shown = false;
    if (const auto settings = openSettings(settingsFile_)) {
        // Any stored value other than "window", or none, means the side.
        place_ = settings->Read("Panel/Place", "side") == "window" ? Place::Window : Place::Side;
        settings->Read("Panel/Shown", &shown, false);
    }
    syncMenu();
    // The place is read first, so the panel reopens where it was.
    if (shown) showPanel(true);
}

PanelHost::~PanelHost() {
    // remember() comes before dropPanel(), which clears panel_: in the other order Panel/Shown
    // would always be written false.
    remember();
    dropPanel();
    // Children of the main window, which goes next: nothing of theirs runs after this.
    if (connect_) connect_->Destroy();
    if (upgrade_) upgrade_->Destroy();
    connect_ = nullptr;
    upgrade_ = nullptr;
    // The readers end within their time-out (each waits at most its own limit).
    retiredReaders().clear();
}

void PanelHost::addMenuItems() {
    wxMenuBar* bar = frame_.GetMenuBar();
    // Without a menu bar or a Tools menu nothing is added and no handler is bound.
    if (!bar) return;
    const int index = bar->FindMenu("Tools");
    if (index == wxNOT_FOUND) return;
    wxMenu* tools = bar->GetMenu(static_cast<size_t>(index));
    tools->AppendSeparator();
    tools->Append(kConnectMenuId, wxString::FromUTF8("&Connect\u2026"), "Find the ports and chassis slots and connect");
    tools->AppendCheckItem(kPanelMenuId, "&Front panel", "Show the module's readings and controls");
    tools->AppendCheckItem(kPanelWindowMenuId, "Front panel in its own &window",
                           "Show the front panel in a window of its own rather than beside the console");
    tools->Append(kUpgradeMenuId, wxString::FromUTF8("&Upgrade firmware\u2026"), "Write a new firmware image into the module");
    frame_.Bind(wxEVT_MENU, [this](wxCommandEvent&) { openConnect(); }, kConnectMenuId);
    // The check item toggles: it makes the panel when there is none and drops it otherwise.
    frame_.Bind(wxEVT_MENU, [this](wxCommandEvent&) { showPanel(panel_ == nullptr); }, kPanelMenuId);
    frame_.Bind(
        wxEVT_MENU,
        [this](wxCommandEvent&) { setPlace(place_ == Place::Window ? Place::Side : Place::Window); },
        kPanelWindowMenuId);
    frame_.Bind(wxEVT_MENU, [this](wxCommandEvent&) { openUpgrade(); }, kUpgradeMenuId);
}

void PanelHost::addToolBar() {
    wxToolBar* bar = frame_.GetToolBar();
    // The frame gets a toolbar when it has none.
    if (!bar) bar = frame_.CreateToolBar(wxTB_HORIZONTAL | wxTB_TEXT | wxTB_HORZ_LAYOUT | wxTB_NODIVIDER);
    const wxSize size = frame_.FromDIP(wxSize(16, 16));
    bar->AddTool(kConnectMenuId, wxString::FromUTF8("Connect\u2026"),
                 wxArtProvider::GetBitmap(wxART_GO_FORWARD, wxART_TOOLBAR, size), "Find a port or a slot and connect");
    // The check tool shares kPanelMenuId, so it runs the menu item's handler.
    bar->AddCheckTool(kPanelMenuId, "Front panel", wxArtProvider::GetBitmap(wxART_REPORT_VIEW, wxART_TOOLBAR, size),
                      wxNullBitmap, "Show or hide the front panel");
    bar->AddTool(kUpgradeMenuId, wxString::FromUTF8("Upgrade\u2026"),
                 wxArtProvider::GetBitmap(wxART_GO_UP, wxART_TOOLBAR, size), "Upgrade the module's firmware");
    bar->Realize();
    // The tools send the menu's commands, which the frame handles.
}

// Check marks are set from the state rather than from the click, so the menu item and the tool
// agree whichever was used.
void PanelHost::syncMenu() {
    if (wxMenuBar* bar = frame_.GetMenuBar()) {
        if (wxMenuItem* item = bar->FindItem(kPanelMenuId)) item->Check(panel_ != nullptr);
        if (wxMenuItem* item = bar->FindItem(kPanelWindowMenuId)) item->Check(place_ == Place::Window);
    }
    if (wxToolBar* bar = frame_.GetToolBar()) bar->ToggleTool(kPanelMenuId, panel_ != nullptr);
}

bool PanelHost::allowEmissionOn() {
    // A yes lasts the session; a no, or no confirmEmission, returns false and is asked again the
    // next time.
    if (emissionAllowed_) return true;
    emissionAllowed_ = confirmEmission && confirmEmission(kEmissionQuestion);
    return emissionAllowed_;
}

void PanelHost::makePanel() {
    auto& retired = retiredReaders();
    // Readers that have ended since are let go here, at each new panel.
    std::erase_if(retired, [](const std::shared_ptr<PanelReader>& r) { return r->ended(); });
    PanelReader::Options options;
    // What the reads print (a lost reply, a trace) stays off the console: the panel shows it.
    options.threadFrame = [](const std::function<void()>& body) {
        interpreter::OutputRouting::Capture out(interpreter::Stream::Out, [](std::string_view) {});
        interpreter::OutputRouting::Capture err(interpreter::Stream::Err, [](std::string_view) {});
        body();
    };
    reader_ = std::make_shared<PanelReader>(link_, options);
    // A control's statement runs at the console as if typed there.
    const auto run = [&shell = shell_](const std::string& statement, FrontPanel::Ended ended) {
        return shell.runAsTyped(statement, std::move(ended));
    };
    const auto allow = [this] { return allowEmissionOn(); };
    const std::unique_ptr<wxFileConfig> settings = openSettings(settingsFile_);
    if (place_ == Place::Window) {
        const auto rect = rememberedRect(settings.get(), "PanelWindow", true);
        // Position and size as remembered, otherwise default and 320 by 560 DIP; the frame floats
        // over the main window as a tool window.
        window_ = new wxFrame(&frame_, wxID_ANY, "Front panel", rect ? rect->GetPosition() : wxDefaultPosition,
                              rect && rect->width > 0 ? rect->GetSize() : frame_.FromDIP(wxSize(320, 560)),
                              wxDEFAULT_FRAME_STYLE | wxFRAME_TOOL_WINDOW | wxFRAME_FLOAT_ON_PARENT);
        if (const wxIconBundle icons = loadProgramIcon(); icons.IsOk() && !icons.IsEmpty()) window_->SetIcons(icons);
        panel_ = new FrontPanel(window_, reader_, run, allow);
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(panel_, 1, wxEXPAND);
        window_->SetSizer(sizer);
        window_->SetMinSize(frame_.FromDIP(wxSize(240, 200)));
        // At least as wide as the panel's content, and as tall as it when nothing is remembered.
        const wxSize content = panel_->GetSizer()->GetMinSize() + wxSize(wxSystemSettings::GetMetric(wxSYS_VSCROLL_X), 0);
        wxSize size = window_->GetClientSize();
        size.x = std::max(size.x, content.x);
        // Only without a remembered size does the height become the content's.
        if (!rect || rect->width <= 0) size.y = content.y;
        window_->SetClientSize(size);
        // Closing the frame goes through showPanel(false), so the reader stops, the rectangle is
        // stored and the check marks clear.
        window_->Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { showPanel(false); });
        window_->Show();
    } else {
        panel_ = new FrontPanel(&frame_, reader_, run, allow);
        wxSizer* sizer = frame_.GetSizer();
        // Without a sizer the frame gets a horizontal one in which the console takes all the
        // stretch.
        if (!sizer) {
            sizer = new wxBoxSizer(wxHORIZONTAL);
            sizer->Add(&shell_, 1, wxEXPAND);
            frame_.SetSizer(sizer, false);
        }
        // As wide as its content (and a scroll bar), however narrow the window gets.
        panel_->SetMinSize(wxSize(panel_->GetSizer()->GetMinSize().x + wxSystemSettings::GetMetric(wxSYS_VSCROLL_X), -1));
        // Proportion 0: the panel keeps its width and the console takes the rest.
        sizer->Add(panel_, 0, wxEXPAND);
        frame_.Layout();
    }
}

void PanelHost::dropPanel() {
    // The reader goes first, whether or not a panel exists.
    if (reader_) {
        reader_->requestStop();
        retiredReaders().push_back(std::move(reader_));
        reader_.reset();
    }
    if (!panel_) return;
    if (window_) {
        // The rectangle is stored before the frame goes; destroying the frame destroys the panel
        // in it.
        if (const auto settings = openSettings(settingsFile_)) rememberRect(settings.get(), "PanelWindow", window_->GetRect(), true);
        window_->Destroy();
        window_ = nullptr;
    } else {
        // Detached before Destroy so the frame's sizer is left without it.
        if (wxSizer* sizer = frame_.GetSizer()) sizer->Detach(panel_);
        panel_->Destroy();
        frame_.Layout();
    }
    panel_ = nullptr;
}

void PanelHost::showPanel(bool show) {
    // Showing a shown panel or hiding a hidden one changes nothing but the menu and the file.
    if (show && !panel_) makePanel();
    if (!show && panel_) dropPanel();
    syncMenu();
    remember();
}

void PanelHost::setPlace(Place place) {
    // A shown panel moving to the other place is dropped and made there with a fresh reader; a
    // hidden one only changes where it appears next.
    const bool shown = panel_ != nullptr;
    if (shown && place != place_) dropPanel();
    place_ = place;
    if (shown) makePanel();
    syncMenu();
    remember();
}

void PanelHost::openConnect() {
    // Made once and kept; later calls only show and raise it, without placing it again.
    if (!connect_) {
        connect_ = new ConnectDialog(&frame_, [&shell = shell_](const std::string& statement, ConnectDialog::Ended ended) {
            return shell.runAsTyped(statement, std::move(ended));
        });
        const auto settings = openSettings(settingsFile_);
        placeDialog(*connect_, settings.get(), "ConnectDialog");
    }
    connect_->Show();
    connect_->Raise();
}

void PanelHost::openUpgrade() {
    if (!upgrade_) {
        upgrade_ = new UpgradeDialog(
            &frame_,
            [&shell = shell_](const std::string& statement, UpgradeDialog::Ended ended) {
                return shell.runAsTyped(statement, std::move(ended));
            },
            upgradeStatus_, [&shell = shell_] { shell.interrupt(); });
        const auto settings = openSettings(settingsFile_);
        placeDialog(*upgrade_, settings.get(), "UpgradeDialog");
    }
    upgrade_->Show();
    upgrade_->Raise();
}

// Each write opens the file anew and flushes at the end, so the file is current after every call.
void PanelHost::remember() {
    const auto settings = openSettings(settingsFile_);
    if (!settings) return;
    settings->Write("Panel/Shown", panel_ != nullptr);
    settings->Write("Panel/Place", place_ == Place::Window ? "window" : "side");
    if (window_) rememberRect(settings.get(), "PanelWindow", window_->GetRect(), true);
    if (connect_) rememberRect(settings.get(), "ConnectDialog", connect_->GetRect(), false);
    if (upgrade_) rememberRect(settings.get(), "UpgradeDialog", upgrade_->GetRect(), false);
    settings->Flush();
}

}  // namespace valdane::gui
