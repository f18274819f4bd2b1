#pragma once
// App: the application object. OnInit builds the namespace and both windows and points the
// language's standard streams at the console.
#include <chrono>
#include <functional>
#include <memory>

#include <wx/app.h>
#include <wx/string.h>

#include "gui/console_widget.h"
#include "commands/command_context.h"
#include "update/https_client.h"

class wxDialog;

namespace valdane {
class UpgradeStatus;
}
namespace valdane::interpreter {
class PythonSession;
class ScriptHost;
}
namespace valdane::scripting {
class ScriptTick;
}

namespace valdane::gui {

class FigureWindows;
class OstraFrame;
class PanelHost;
class ScriptWindow;
class ScriptWindowOutput;

// The waits of the program object that are not the link's: the script tick's period and the
// version check's HTTPS time-out. Not an option of the program: tests shorten them.
struct ProgramTimings {
    std::chrono::milliseconds scriptTick{1000};  // after a tick, the wait before the next
    std::chrono::milliseconds httpsTimeout = update::HttpsOptions{}.timeout;
};

struct AppSettings {
    wxString statusNote;                // shown in the status bar after start-up, if any
    ConsoleWidgetOptions shellOptions;  // for the console widget
    bool* mainLoopRan = nullptr;        // set once the main loop has started
    // Set at the end when a script segment was still running and had to be left behind.
    bool* scriptAbandoned = nullptr;
    bool catchTerminalInterrupt = false;  // SIGINT interrupts the running statement
    ProgramTimings timings;
};

class App : public wxApp {
public:
    // `session` holds `it` (the Python side of `link`) and receives the namespace; it outlives the
    // App. The status bar and the upgrade's progress follow `link` without Python.
    App(interpreter::PythonSession& session, std::shared_ptr<CommandContext> link, AppSettings settings);

    ~App() override;

    bool OnInit() override;
    int OnRun() override;
    int OnExit() override;

    void onCloseScriptWindow(wxCloseEvent& event);
    void onCloseOstraFrame(wxCloseEvent& event);
    // The script tick: runs the next segment of a running script (on the tick's thread).
    void scriptexecution1();

    ScriptWindow* scriptWindow = nullptr;  // the Script Output window
    OstraFrame* ostraFrame = nullptr;      // the main window

    // Asked before the main window closes while a firmware upgrade runs; true closes. By default
    // a Yes/No message box, which goes again, unanswered, when the upgrade ends meanwhile (the
    // window then stays).
    std::function<bool(const wxString& question)> confirmClose;
    // That message box while it asks (tests).
    wxDialog* closeQuestion() const { return closeQuestion_; }
    // The upgrade's progress as the status bar shows it (nullptr before OnInit).
    UpgradeStatus* upgradeStatus() { return upgradeStatus_.get(); }
    static const char* const kCloseDuringUpgradeQuestion;

    // The figure windows (nullptr before OnInit).
    FigureWindows* figures() { return figures_.get(); }

    // The front panel, its dialogs and its menu items (nullptr before OnInit and once the main
    // window has gone).
    PanelHost* panels() { return panels_.get(); }

    // The script runner (nullptr before OnInit).
    interpreter::ScriptHost* scripts() { return scripts_.get(); }

private:
    void stopScriptTick();
    void closeFigures();
    bool askToCloseDuringUpgrade();

    interpreter::PythonSession& session_;
    std::shared_ptr<CommandContext> link_;
    AppSettings settings_;
    std::shared_ptr<ScriptWindowOutput> scriptOutput_;
    std::shared_ptr<interpreter::ScriptHost> scripts_;
    std::unique_ptr<scripting::ScriptTick> scriptTick_;
    std::shared_ptr<UpgradeStatus> upgradeStatus_;
    std::shared_ptr<FigureWindows> figures_;
    wxDialog* closeQuestion_ = nullptr;
    std::unique_ptr<PanelHost> panels_;
};

}  // namespace valdane::gui
