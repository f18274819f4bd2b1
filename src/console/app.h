#pragma once
// App: the application object. OnInit builds the namespace and both windows and points the
// language's standard streams at the console.
#include <wx/app.h>
#include <wx/string.h>

#include "console/console_widget.h"

namespace valdane::console {

class OstraFrame;
class PythonSession;
class ScriptWindow;

struct AppSettings {
    wxString statusNote;                // shown in the status bar after start-up, if any
    ConsoleWidgetOptions shellOptions;  // for the console widget
    bool* mainLoopRan = nullptr;        // set once the main loop has started
};

class App : public wxApp {
public:
    // `session` holds the command object and receives the namespace; it outlives the App.
    App(PythonSession& session, AppSettings settings);

    bool OnInit() override;
    int OnRun() override;

    void onCloseScriptWindow(wxCloseEvent& event);
    void onCloseOstraFrame(wxCloseEvent& event);

    ScriptWindow* scriptWindow = nullptr;  // the Script Output window
    OstraFrame* ostraFrame = nullptr;      // the main window

private:
    PythonSession& session_;
    AppSettings settings_;
};

}  // namespace valdane::console
