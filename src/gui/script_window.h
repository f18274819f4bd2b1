#pragma once
// The Script Output window: a hidden top-level window into which script segments write their
// numbered output lines, and the script runner's output into it.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include <wx/frame.h>
#include <wx/textctrl.h>

#include "scripting/script_runner.h"

namespace valdane::console {

class ScriptWindow : public wxFrame {
public:
    ScriptWindow();

    // Showing it places it, the first time and whenever it is not wholly on a screen, beside
    // the main window on the main window's screen (or over it, where there is no room beside).
    bool Show(bool show = true) override;

    wxTextCtrl* txt = nullptr;       // read-only, multi-line, rich
    std::atomic<long> counter{1};    // number of the next output line; never reset
    wxWindow* mainWindow = nullptr;  // the main window, once it exists

private:
    void placeOnMainScreen();
    bool placed_ = false;
};

// The script tick's lines into the Script Output window. Called on the tick's thread: every
// change of the window is handed to the GUI thread (never waited for) and made there in order.
class ScriptWindowOutput : public ScriptOutput,
                           public std::enable_shared_from_this<ScriptWindowOutput> {
public:
    explicit ScriptWindowOutput(ScriptWindow* window);

    void show() override;
    void append(const std::string& text) override;
    long takeLineNumber() override;

    // GUI thread, before the window goes: later lines go nowhere.
    void detach();

private:
    template <class Change>
    void post(Change change);

    std::mutex mutex_;
    ScriptWindow* window_;  // changed only on the GUI thread, under the mutex
    long detachedCounter_ = 1;
    std::string pending_;        // text not yet taken by the GUI thread, under the mutex
    bool appendPosted_ = false;  // an append of pending_ waits in the GUI thread's queue
};

}  // namespace valdane::console
