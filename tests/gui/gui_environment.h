#pragma once
// The console under test: one App, started as valdane-cli starts it, shared by all tests of the
// process (like the one console of a real session), plus helpers that type into it.
#include <chrono>
#include <functional>
#include <string>

#include <wx/defs.h>

class wxWindow;

#include "gui/app.h"
#include "gui/console_widget.h"
#include "gui/ostra_frame.h"

namespace valdane::gui_test {

struct Environment {
    gui::App* app = nullptr;
    std::string workDir;      // the working directory of the test process
    std::string historyFile;  // where the console keeps its history
    std::string firstText;    // the console's text right after start-up
    // Right after start-up, before any test ran: the status bar's first field, and the Script
    // Output window's visibility and line counter.
    std::string firstStatusText;
    bool scriptWindowShownAtStart = true;
    long scriptCounterAtStart = -1;
    bool matplotlibLoadedAtStart = true;  // nothing of matplotlib is loaded before it is used
    gui::ProgramTimings timings;  // as the tests started the console (short ones)
};

Environment& environment();

gui::ConsoleWidget& shell();

// Handles everything that is waiting: window system events, posted calls, idle processing.
void pump();
// Pumps until `done` holds; false when it does not within the limit (generous: a test that
// needs it has failed, not run slowly).
bool pumpUntil(const std::function<bool()>& done,
               std::chrono::seconds limit = std::chrono::seconds(30));

// Sends a key press the way the window system does: key-down, then (unless handled) char.
void key(int keyCode, int modifiers = wxMOD_NONE);
// Types UTF-8 text, one character at a time.
void type(const std::string& text);
// Types the statement, presses Enter and pumps until `ready` holds while it runs; a test
// failure when the statement ends by itself first.
void startStatement(const std::string& statement, const std::function<bool()>& ready);
// Types a line and presses Enter; at the prompt, waits until the console is idle again.
void enter(const std::string& line);

// The console's text from `mark` (a length of allText() taken earlier) to the end.
std::string textSince(std::size_t mark);
std::size_t mark();

// Pumps until the console is idle at its prompt (statements run on the interpreter thread).
void waitIdle();

// Types a statement, presses Enter, and returns what the console showed for it: the text after
// the statement's own line, without the next prompt.
std::string run(const std::string& statement);

// Whether the window system shows the window (wx knows only what it was asked to do).
bool mappedOnScreen(wxWindow& window);

// Runs Python with the GIL held, for setting up or checking what a test cannot type.
void withGil(const std::function<void()>& work);

// While it lives, the console's `it` waits on its line as briefly as the virtual module allows
// (a silent line costs 0.4 s instead of 2 s, an upgrade's pauses next to nothing); the program's
// own values come back when it goes. Make it at the prompt.
class ShortLinkTimings {
public:
    ShortLinkTimings();
    ~ShortLinkTimings();
    ShortLinkTimings(const ShortLinkTimings&) = delete;
    ShortLinkTimings& operator=(const ShortLinkTimings&) = delete;
};

}  // namespace valdane::gui_test
