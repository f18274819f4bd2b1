#pragma once
// The Script Output window: a hidden top-level window into which script segments write their
// numbered output lines, and the script runner's output into it.
//
// Output is back-pressured as the console's is: what waits for the window is bounded
// (kQueueLimit); a writer that finds it full waits until the window has taken it (or the window
// goes, or the writer's thread is interrupted). The window takes the text in batches, at most
// once per kFramePeriod, and keeps at least kScrollbackLines lines.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include <wx/frame.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include "scripting/script_runner.h"

namespace valdane::gui {

class ScriptWindow : public wxFrame {
public:
    ScriptWindow();

    // Showing it places it, the first time and whenever it is not wholly on a screen, beside
    // the main window on the main window's screen (or over it, where there is no room beside).
    bool Show(bool show = true) override;

    // Adds text at the end; past kScrollbackLines (and a tenth) the oldest lines go.
    void appendText(const std::string& text);
    static constexpr long kScrollbackLines = 10'000;
    // Removes all text (the line counter goes on).
    void clearText();

    wxTextCtrl* txt = nullptr;       // read-only, multi-line, rich
    std::atomic<long> counter{1};    // number of the next output line; never reset
    wxTimer frame;                   // the next batch of output
    wxWindow* mainWindow = nullptr;  // the main window, once it exists

private:
    void placeOnMainScreen();
    bool placed_ = false;
    long lines_ = 0;  // line ends in txt
};

// The script tick's lines into the Script Output window. Called on the tick's thread: every
// change of the window is handed to the GUI thread (never waited for) and made there in order.
class ScriptWindowOutput : public scripting::ScriptOutput,
                           public std::enable_shared_from_this<ScriptWindowOutput> {
public:
    static constexpr std::size_t kQueueLimit = 2u << 20;
    static constexpr std::chrono::milliseconds kFramePeriod{25};

    explicit ScriptWindowOutput(ScriptWindow* window);

    void show() override;
    void append(const std::string& text) override;
    long takeLineNumber() override;

    // GUI thread, before the window goes: later lines go nowhere.
    void detach();

    // Bytes waiting for the window (tests).
    std::size_t queuedBytes();

private:
    template <class Change>
    void post(Change change);
    // GUI thread: the window takes what waits (now, or at the next frame).
    void flushPosted();
    void flush();

    std::mutex mutex_;
    std::condition_variable room_;
    ScriptWindow* window_;  // changed only on the GUI thread, under the mutex
    long detachedCounter_ = 1;
    std::string pending_;  // text for the window, not yet handed over
    bool flushPosted_ = false;
    std::chrono::steady_clock::time_point lastFlush_{};
};

}  // namespace valdane::gui
