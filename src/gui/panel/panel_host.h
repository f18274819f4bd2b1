#pragma once
// The front panel's place in the program: its items in the Tools menu and the toolbar (Connect,
// Front panel, Upgrade firmware), the panel reader that runs while the panel shows, the panel as
// a side pane of the main window or in a window of its own (the user's choice), the Connect and
// Upgrade dialogs, and what is remembered between sessions (where the panel was and whether it
// showed, the windows' positions) in a file beside the console's history.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <wx/event.h>

class wxFrame;
class wxSizer;

namespace valdane {
class CommandContext;
class PanelReader;
class UpgradeStatus;
}

namespace valdane::gui {

class ConnectDialog;
class ConsoleWidget;
class FrontPanel;
class UpgradeDialog;

class PanelHost {
public:
    enum class Place { Side, Window };

    // `settingsFile` keeps what is remembered (empty: nothing is). Adds the menu items to the
    // frame's Tools menu and the toolbar, and shows the panel if it showed at the last end.
    PanelHost(wxFrame& frame, ConsoleWidget& shell, std::shared_ptr<CommandContext> link,
              std::shared_ptr<UpgradeStatus> upgrade, std::filesystem::path settingsFile);
    // Remembers where things were; closes the panel's window and the dialogs.
    ~PanelHost();
    PanelHost(const PanelHost&) = delete;
    PanelHost& operator=(const PanelHost&) = delete;

    static constexpr int kConnectMenuId = wxID_HIGHEST + 40;
    static constexpr int kPanelMenuId = wxID_HIGHEST + 41;
    static constexpr int kPanelWindowMenuId = wxID_HIGHEST + 42;
    static constexpr int kUpgradeMenuId = wxID_HIGHEST + 43;

    void showPanel(bool show);
    void setPlace(Place place);
    Place place() const { return place_; }
    FrontPanel* panel() const { return panel_; }
    // The window of its own that holds the panel (nullptr when it is at the side or closed).
    wxFrame* panelWindow() const { return window_; }
    void openConnect();
    void openUpgrade();
    ConnectDialog* connectDialog() const { return connect_; }
    UpgradeDialog* upgradeDialog() const { return upgrade_; }

    // Asked, once per session, before emission is first turned on; true turns it on. By default
    // a Yes/No message box; tests answer it themselves.
    std::function<bool(const std::string& question)> confirmEmission;
    static const char* const kEmissionQuestion;

    // Writes what is remembered now (also at the end).
    void remember();
    // The file of what is remembered.
    const std::filesystem::path& settingsFile() const { return settingsFile_; }

private:
    void addMenuItems();
    void addToolBar();
    void makePanel();
    void dropPanel();
    bool allowEmissionOn();
    void syncMenu();

    wxFrame& frame_;
    ConsoleWidget& shell_;
    std::shared_ptr<CommandContext> link_;
    std::shared_ptr<UpgradeStatus> upgradeStatus_;
    std::filesystem::path settingsFile_;
    std::shared_ptr<PanelReader> reader_;
    Place place_ = Place::Side;
    FrontPanel* panel_ = nullptr;
    wxFrame* window_ = nullptr;
    ConnectDialog* connect_ = nullptr;
    UpgradeDialog* upgrade_ = nullptr;
    bool emissionAllowed_ = false;  // the user said yes once in this session
};

}  // namespace valdane::gui
