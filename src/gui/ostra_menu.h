#pragma once
// OstraMenu: the menu part of the main window. It is not a window of its own: OstraFrame
// derives from it, and its operations act on that frame and its console.
#include <string>
#include <vector>

#include <wx/event.h>

class wxFrame;

namespace valdane::gui {

class ConsoleWidget;
class MonitorDialog;
class RecordDialog;

class OstraMenu {
public:
    virtual ~OstraMenu() = default;

    // The menu bar (the menus "About" and "Tools") and the console's auto-completion switches.
    void createMenus();
    // Shows the About dialog.
    void OnAbout(wxCommandEvent& event);
    // Shows the Monitor dialog (one for the window, kept while the window lives).
    void OnMonitor(wxCommandEvent& event);
    MonitorDialog* monitorDialog() const { return monitorDialog_; }
    static constexpr int kMonitorMenuId = wxID_HIGHEST + 1;
    // Shows the Record frames dialog (one for the window, as the Monitor dialog).
    void OnRecordFrames(wxCommandEvent& event);
    RecordDialog* recordDialog() const { return recordDialog_; }
    static constexpr int kRecordMenuId = wxID_HIGHEST + 38;
    // The auto-completion switches are fixed; these handlers are there but change nothing.
    void OnAutoCompleteShow(wxCommandEvent& event);
    void OnAutoCompleteIncludeMagic(wxCommandEvent& event);
    void OnAutoCompleteIncludeSingle(wxCommandEvent& event);
    void OnAutoCompleteIncludeDouble(wxCommandEvent& event);

    static constexpr const char* kAboutTitle = "About CommandLineInterface (CLI)";
    // The About dialog's text.
    static wxString aboutText();

protected:
    virtual wxFrame& menuFrame() = 0;
    virtual ConsoleWidget& menuShell() = 0;

private:
    MonitorDialog* monitorDialog_ = nullptr;  // a child of the frame
    RecordDialog* recordDialog_ = nullptr;    // a child of the frame
};

}  // namespace valdane::gui
