/*
 * Drives the one console shared by the GUI tests as a user at the keyboard would. Keys and text
 * become key-down and char events sent straight to the console widget's handler, and pump and
 * pumpUntil work through the wx queues so their effects show. Statements run on the interpreter
 * thread, so enter, run and waitIdle wait for the console to report idle before its text is read,
 * and mark and textSince cut out what a statement printed by text length. withGil and
 * ShortLinkTimings reach into the embedded Python for what cannot be typed; ShortLinkTimings keeps
 * the program's own timings in one file-level object from its constructor to its destructor.
 */
#include "gui_environment.h"

#include <pybind11/pybind11.h>

#include <dlfcn.h>

#include <thread>

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/window.h>

namespace valdane::gui_test {

Environment& environment() {
    // A function-local static, built on the first call and then shared by main and every test of
    // the process.
    static Environment env;
    return env;
}

gui::ConsoleWidget& shell() { return *environment().app->ostraFrame->shell; }

void pump() {
    // Three rounds, because handling one batch of events can queue further events or idle work
    // that a single pass would leave waiting.
    for (int round = 0; round < 3; ++round) {
        // YieldFor runs only while an event loop is active; without one, only the pending-event
        // and idle passes run.
        if (wxEventLoopBase* loop = wxEventLoopBase::GetActive()) loop->YieldFor(wxEVT_CATEGORY_ALL);
        wxTheApp->ProcessPendingEvents();
        wxTheApp->ProcessIdle();
    }
}

bool pumpUntil(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        // `done` is tested before each pump, so a condition that already holds returns true at
        // once; on timeout the caller decides whether that is a failure.
        if (std::chrono::steady_clock::now() > deadline) return false;
        pump();
        // The short sleep keeps the loop from spinning flat out while the interpreter thread
        // works.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

namespace {

void setModifiers(wxKeyEvent& event, int modifiers) {
    event.SetControlDown((modifiers & wxMOD_CONTROL) != 0);
    event.SetShiftDown((modifiers & wxMOD_SHIFT) != 0);
    event.SetAltDown((modifiers & wxMOD_ALT) != 0);
}

void sendKey(int keyCode, wxChar unicode, int modifiers) {
    gui::ConsoleWidget& stc = shell();
    wxKeyEvent down(wxEVT_KEY_DOWN);
    down.SetEventObject(&stc);
    down.m_keyCode = keyCode;
    down.m_uniChar = unicode;
    setModifiers(down, modifiers);
    // When the key-down handler consumes the event, no char event follows, as with real keyboard
    // input; keys without a character stop here too.
    if (stc.GetEventHandler()->ProcessEvent(down)) return;
    if (unicode == WXK_NONE) return;
    wxKeyEvent character(wxEVT_CHAR);
    character.SetEventObject(&stc);
    // The char event's key code is the character itself only for ASCII; for example 'é' (0xE9)
    // goes out with key code WXK_NONE and Unicode 0xE9.
    character.m_keyCode = unicode < 128 ? static_cast<int>(unicode) : WXK_NONE;
    character.m_uniChar = unicode;
    setModifiers(character, modifiers);
    stc.GetEventHandler()->ProcessEvent(character);
}

}  // namespace

void key(int keyCode, int modifiers) {
    wxChar unicode = WXK_NONE;
    // Return, Tab, Backspace and Escape carry their own control characters and printable ASCII
    // maps to itself; any other key, such as an arrow, gets no character.
    if (keyCode == WXK_RETURN || keyCode == WXK_TAB || keyCode == WXK_BACK || keyCode == WXK_ESCAPE) {
        unicode = static_cast<wxChar>(keyCode);
    } else if (keyCode >= 32 && keyCode < 127) {
        unicode = static_cast<wxChar>(keyCode);
    }
    // With Control held no char event is sent: key('C', wxMOD_CONTROL) delivers a key-down only.
    if (modifiers & wxMOD_CONTROL) unicode = WXK_NONE;
    sendKey(keyCode, unicode, modifiers);
}

void type(const std::string& text) {
    const wxString wide = wxString::FromUTF8(text);
    for (wxUniChar c : wide) {
        const wxChar ch = static_cast<wxChar>(c.GetValue());
        int code = WXK_NONE;
        // Letters get upper-case key codes as from the keyboard: 'a' (97) is sent with key code 65
        // and Unicode 'a'; non-ASCII characters keep their character with key code WXK_NONE.
        if (ch < 128) code = (ch >= 'a' && ch <= 'z') ? ch - 'a' + 'A' : ch;
        sendKey(code, ch, wxMOD_NONE);
    }
}

void enter(const std::string& line) {
    // The mode is read before typing, because pressing Enter changes it.
    const bool atPrompt = shell().mode() == gui::ConsoleWidget::Mode::Prompt;
    type(line);
    key(WXK_RETURN);
    // A line typed at the prompt runs on the interpreter thread: wait for the next prompt. (A
    // line typed while a statement runs or reads goes to it, and the caller waits for that.)
    if (atPrompt) waitIdle();
}

void waitIdle() {
    // ADD_FAILURE records the failure but lets the test go on; the final pump handles whatever the
    // last statement posted.
    if (!pumpUntil([] { return shell().idle(); })) ADD_FAILURE() << "the console did not become idle";
    pump();
}

// The mark is a byte length of allText(); textSince gives an empty string when the text is not
// longer than the mark.
std::size_t mark() { return shell().allText().size(); }

std::string textSince(std::size_t from) {
    const std::string all = shell().allText();
    return from < all.size() ? all.substr(from) : std::string();
}

std::string run(const std::string& statement) {
    const std::size_t from = mark();
    enter(statement);
    std::string shown = textSince(from);
    // The first line is the echoed statement itself; with no newline nothing is returned. For
    // example "it.lf()\n('OK', 191.6)\n>>> " gives "('OK', 191.6)\n".
    const std::size_t lineEnd = shown.find('\n');
    shown = lineEnd == std::string::npos ? std::string() : shown.substr(lineEnd + 1);
    const std::string prompt = ">>> ";
    if (shown.size() >= prompt.size() && shown.compare(shown.size() - prompt.size(), prompt.size(), prompt) == 0) {
        shown.resize(shown.size() - prompt.size());
    }
    return shown;
}

bool mappedOnScreen(wxWindow& window) {
    // GTK is loaded by wx; looked up rather than linked, as the program does.
    using Mapped = int (*)(void*);
    // Looked up once per process; when the symbol is not found the function returns false for
    // every window.
    static const auto mapped = reinterpret_cast<Mapped>(::dlsym(RTLD_DEFAULT, "gtk_widget_get_mapped"));
    return mapped && mapped(window.GetHandle()) != 0;
}

void withGil(const std::function<void()>& work) {
    // The GIL is held for the whole of `work` and released when the guard goes out of scope, also
    // when `work` throws.
    pybind11::gil_scoped_acquire gil;
    work();
}

namespace {
pybind11::object setLinkTimings(const pybind11::dict& changes) {
    // Uses the console interpreter's `it`, so that name must be defined there.
    pybind11::object it = shell().interp().attr("locals")["it"];
    // The entries of `changes` go in as keyword arguments; the constructor keeps what a call with
    // no changes returns and the destructor passes that back as the changes.
    return pybind11::module_::import("valdane").attr("_link_timings")(it, **changes);
}
// A single slot: a second instance living alongside the first would overwrite what the first
// saved.
pybind11::object savedLinkTimings;
}  // namespace

ShortLinkTimings::ShortLinkTimings() {
    withGil([] {
        using namespace pybind11::literals;
        // The current values are saved before the short ones are set, so the destructor can put
        // them back.
        savedLinkTimings = setLinkTimings(pybind11::dict());
        setLinkTimings(pybind11::dict("read_timeout"_a = 0.05, "upgrade_quiet_pause"_a = 0.1,
                                      "upgrade_poll_pause"_a = 0.001, "upgrade_run_pause"_a = 0));
    });
}

ShortLinkTimings::~ShortLinkTimings() {
    withGil([] {
        setLinkTimings(savedLinkTimings);
        // Dropped while the GIL is still held, since releasing a Python reference needs it.
        savedLinkTimings = pybind11::object();
    });
}

// Types the statement, presses Enter and pumps until `ready` holds while it runs.
void startStatement(const std::string& statement, const std::function<bool()>& ready) {
    // An ASSERT failure returns from this helper only, not from the calling test.
    ASSERT_EQ(shell().mode(), gui::ConsoleWidget::Mode::Prompt);
    type(statement);
    key(WXK_RETURN);
    // Stops also when the console goes idle, so a statement that ends early does not cost the full
    // limit; the next assertion tells the two cases apart.
    ASSERT_TRUE(pumpUntil([&] { return ready() || shell().idle(); }));
    ASSERT_FALSE(shell().idle()) << statement << " ended by itself";
}

}  // namespace valdane::gui_test
