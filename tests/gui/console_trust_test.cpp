// A console a lab engineer can trust: a flood of output neither freezes
// the window nor eats the memory and ends at Ctrl+C; the status bar says what the link is after
// every statement; a selection survives arriving output and Ctrl+C copies it; typed-ahead text
// shows where it will run; an interrupted upgrade says how far it got and leaves no progress.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>

#include <wx/app.h>
#include <wx/clipbrd.h>
#include <wx/frame.h>
#include <wx/statusbr.h>

#include "gui_environment.h"
#include "interpreter/window_output.h"
#include "tools/upgrade_status.h"

namespace valdane::gui_test {
namespace {

using Mode = gui::ConsoleWidget::Mode;
using Clock = std::chrono::steady_clock;

bool shows(const std::string& text) { return shell().allText().find(text) != std::string::npos; }

wxFrame& mainFrame() { return *static_cast<wxFrame*>(wxGetTopLevelParent(&shell())); }
std::string linkField() { return mainFrame().GetStatusBar()->GetStatusText(1).utf8_string(); }
std::string noteField() { return mainFrame().GetStatusBar()->GetStatusText(0).utf8_string(); }

// --- 1. floods ------------------------------------------------------------------------------

TEST(ConsoleFlood, AnEndlessFloodIsShownBoundedAndEndsAtCtrlC) {
    gui::ConsoleWidget& console = shell();
    console.clearConsole();
    type("while True: print(12345, 'x' * 40)");
    key(WXK_RETURN);
    key(WXK_RETURN);  // the block's empty line
    ASSERT_TRUE(pumpUntil([] { return shows("12345 xxxx") || shell().idle(); }));
    ASSERT_FALSE(shell().idle());
    // The window keeps drawing and answering while the flood runs; what waits for it stays
    // bounded and so does the scroll-back.
    std::size_t mostQueued = 0;
    int mostLines = 0;
    const auto until = Clock::now() + std::chrono::seconds(2);
    pumpUntil([&] {
        mostQueued = std::max(mostQueued, interpreter::WindowOutput::instance().queuedBytes());
        mostLines = std::max(mostLines, console.GetLineCount());
        return Clock::now() > until;
    });
    EXPECT_FALSE(shell().idle());
    EXPECT_NE(linkField().find("Running "), std::string::npos) << linkField();
    // A writer may add one print's text past the limit before it waits.
    EXPECT_LE(mostQueued, interpreter::WindowOutput::kQueueLimit + 4096);
    EXPECT_LE(mostLines, console.scrollbackLines + console.scrollbackLines / 10 + 2);
    EXPECT_GE(mostLines, 1000) << "the flood reached the window";

    const auto pressed = Clock::now();
    key('C', wxMOD_CONTROL);
    ASSERT_TRUE(pumpUntil([] { return shell().idle(); }, std::chrono::seconds(5)));
    EXPECT_LT(Clock::now() - pressed, std::chrono::seconds(2));  // generous: no timing assertion
    pump();
    EXPECT_TRUE(console.allText().ends_with("KeyboardInterrupt\n>>> ")) << console.allText().substr(console.allText().size() - 200);
    EXPECT_EQ(run("'after the flood'"), "'after the flood'\n");
}

TEST(ConsoleFlood, ALongLoopKeepsTheLastLinesAndTheNextStatementIsQuick) {
    gui::ConsoleWidget& console = shell();
    console.clearConsole();
    const std::string shown = run("for i in range(200000): print(i, 'x' * 40)");
    EXPECT_EQ(shown, "... ");
    run("");
    const std::string all = console.allText();
    EXPECT_NE(all.find("199999 xxxx"), std::string::npos);
    EXPECT_EQ(all.find("\n0 xxxx"), std::string::npos) << "the oldest lines went";
    EXPECT_LE(console.GetLineCount(), console.scrollbackLines + console.scrollbackLines / 10 + 2);
    EXPECT_GE(console.GetLineCount(), console.scrollbackLines);
    const auto started = Clock::now();
    EXPECT_EQ(run("'next'"), "'next'\n");
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(5));
}

TEST(ConsoleFlood, AFloodOnAnotherThreadWaitsAndDoesNotHoldUpTheConsole) {
    // A thread of the user's own floods the window: it waits for room, and statements typed
    // meanwhile run.
    run("import threading; stop_flood = False; printed = [0]");
    run("flood = threading.Thread(target=lambda: [print('t', 'y' * 45) or printed.__setitem__(0, printed[0] + 1) "
        "for _ in iter(lambda: stop_flood, True)], daemon=True); flood.start()");
    // While the thread prints twice as much as the queue holds, the queue stays within its bound.
    std::size_t most = 0;
    const auto printedBytes = [] {
        long lines = 0;
        withGil([&] { lines = shell().interp().attr("locals")["printed"][pybind11::int_(0)].cast<long>(); });
        return static_cast<std::size_t>(lines) * 48;
    };
    ASSERT_TRUE(pumpUntil([&] {
        most = std::max(most, interpreter::WindowOutput::instance().queuedBytes());
        return printedBytes() > 2 * interpreter::WindowOutput::kQueueLimit;
    }));
    EXPECT_LE(most, interpreter::WindowOutput::kQueueLimit + 4096);
    run("answer = 6 * 7");  // runs even while the thread floods
    run("stop_flood = True");
    run("flood.join(10)");
    EXPECT_EQ(run("(flood.is_alive(), answer)"), "(False, 42)\n") << "the flooding thread ended";
    shell().clearConsole();
}

// --- 2. the link field ----------------------------------------------------------------------

// Whether a field of the status bar shows its text whole, within the bar.
::testing::AssertionResult fieldShowsItsText(int field) {
    wxStatusBar& bar = *mainFrame().GetStatusBar();
    wxRect rect;
    if (field >= bar.GetFieldsCount() || !bar.GetFieldRect(field, rect))
        return ::testing::AssertionFailure() << "no field " << field;
    const wxString text = bar.GetStatusText(field);
    const int width = bar.GetTextExtent(text).x;
    // The text starts a few pixels into the field and ends as far from its end.
    if (width + 4 <= rect.width - 2 * bar.GetBorderX() && rect.GetRight() < bar.GetClientSize().x)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "field " << field << " is " << rect.width << " px wide at x " << rect.x
                                         << " of a bar " << bar.GetClientSize().x << " px wide; its text takes "
                                         << width << " px: " << text.utf8_string();
}

TEST(ConsoleLinkStatus, SaysWhatIsOpenAfterEveryStatement) {
    EXPECT_EQ(run("it.connect(1)"), "(9600, 'Connected')\n");
    EXPECT_EQ(linkField(), "COM1  9600 baud  direct  connected");
    // No such device: the old port is closed, and nothing is open.
    ::setenv("VALDANE_COM7", "/dev/valdane-no-such-device", 1);
    EXPECT_EQ(run("it.connect(7)"), "(0, 'Port unavailable')\n");
    EXPECT_EQ(linkField(), "Not connected");
    EXPECT_EQ(run("it.connect(7, 9600)"), "(0, 'Could not connect')\n");
    EXPECT_EQ(linkField(), "Not connected");
    ::unsetenv("VALDANE_COM7");

    // Through the chassis controller on COM2.
    EXPECT_EQ(run("it.connectOrlo(2, 1, 3, 1)"), "(115200, 'Calvix/Orlo Connected')\n");
    EXPECT_EQ(linkField(), "COM2  115200 baud  bridge chassis 1 slot 3 device 1  connected");
    // The amplifier on COM3 replaces the link.
    EXPECT_EQ(run("it.connectAmbrel(3)"), "Connected\n");
    EXPECT_EQ(linkField(), "COM3  9600 baud  amplifier  connected");
    EXPECT_EQ(run("it.disconnect()"), "");
    EXPECT_EQ(linkField(), "Not connected");
}

TEST(ConsoleLinkStatus, ABaudSearchSaysWhatItTriesAndAnInterruptLeavesNoConnected) {
    // COM9 is a pseudo-terminal that nobody answers on.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    ::setenv("VALDANE_COM9", ::ptsname(master), 1);
    const ShortLinkTimings quick;
    EXPECT_EQ(run("it.connect(1)"), "(9600, 'Connected')\n");

    const std::size_t from = mark();
    startStatement("it.connect(9)", [] { return linkField().find("COM9  finding the baud rate: trying ") == 0; });
    EXPECT_NE(linkField().find("(1 of 10)"), std::string::npos) << linkField();
    ASSERT_TRUE(pumpUntil([] { return linkField().find("trying 9600 (2 of 10)") != std::string::npos; }));
    EXPECT_TRUE(fieldShowsItsText(1));
    // Ctrl+C ends the wait on the silent line at once.
    key('C', wxMOD_CONTROL);
    ASSERT_TRUE(pumpUntil([] { return shell().idle(); }));
    pump();
    EXPECT_NE(textSince(from).find("KeyboardInterrupt\n>>> "), std::string::npos) << textSince(from);
    EXPECT_EQ(linkField(), "COM9  9600 baud  direct  no reply");

    // An open port whose module stopped answering says so too.
    EXPECT_EQ(run("it.connect(9, 9600)"), "(9600, 'Connected')\n");
    EXPECT_EQ(linkField(), "COM9  9600 baud  direct  connected");
    run("it.nop()");
    EXPECT_EQ(linkField(), "COM9  9600 baud  direct  no reply");
    EXPECT_EQ(run("it.connect(1)"), "(9600, 'Connected')\n");
    EXPECT_EQ(linkField(), "COM1  9600 baud  direct  connected");
    EXPECT_EQ(run("it.disconnect()"), "");
    ::close(master);
    ::unsetenv("VALDANE_COM9");
    shell().clearConsole();
}

TEST(ConsoleLinkStatus, TheLinkAndMonitorFieldsAreAsWideAsTheirTexts) {
    wxFrame& frame = mainFrame();
    const wxSize before = frame.GetSize();
    EXPECT_EQ(run("it.connectOrlo(2, 1, 3, 1)"), "(115200, 'Calvix/Orlo Connected')\n");
    EXPECT_EQ(run("m = valdane.Monitor(it, ['oop', 'ctemp', 'lf'], period=0.05)"), "");
    ASSERT_TRUE(pumpUntil([&] { return frame.GetStatusBar()->GetFieldsCount() == 3; }));
    for (const int width : {800, 1200}) {
        frame.SetSize(wxSize(width, 600));
        pump();
        EXPECT_EQ(linkField(), "COM2  115200 baud  bridge chassis 1 slot 3 device 1  connected");
        EXPECT_TRUE(fieldShowsItsText(1)) << width;
        EXPECT_TRUE(fieldShowsItsText(2)) << width;
    }
    run("m.stop()");
    ASSERT_TRUE(pumpUntil([&] { return frame.GetStatusBar()->GetFieldsCount() == 2; }));
    EXPECT_TRUE(fieldShowsItsText(1));
    EXPECT_EQ(run("it.disconnect()"), "");
    EXPECT_EQ(linkField(), "Not connected");
    EXPECT_TRUE(fieldShowsItsText(1));
    frame.SetSize(before);
    pump();
}

// --- 3. copy wins, typed-ahead text shows -----------------------------------------------------

TEST(ConsoleSelection, ArrivingOutputKeepsTheSelectionAndCtrlCCopiesIt) {
    gui::ConsoleWidget& console = shell();
    console.clearConsole();
    startStatement("import time\nfor i in range(6): print('reading', i); time.sleep(0.4)\n",
                   [] { return shows("reading 1\n"); });
    const int at = static_cast<int>(console.allText().find("reading 0"));
    ASSERT_GE(at, 0);
    console.SetSelection(at, at + 9);
    ASSERT_TRUE(pumpUntil([] { return shows("reading 3\n"); }));
    EXPECT_EQ(console.GetSelectedText().utf8_string(), "reading 0");
    key('C', wxMOD_CONTROL);
    {
        wxClipboardLocker locker;
        ASSERT_TRUE(!!locker);
        wxTextDataObject data;
        ASSERT_TRUE(wxTheClipboard->GetData(data));
        EXPECT_EQ(data.GetText(), "reading 0");
    }
    EXPECT_FALSE(shell().idle()) << "Ctrl+C with a selection copies; it does not interrupt";
    ASSERT_TRUE(pumpUntil([] { return shows("reading 5\n") && shell().idle(); }));
    EXPECT_FALSE(shows("KeyboardInterrupt"));
    console.GotoPos(console.GetLength());
}

TEST(ConsoleSelection, TypedAheadTextShowsWhereItWillRun) {
    gui::ConsoleWidget& console = shell();
    console.clearConsole();
    startStatement("import time; print('first'); time.sleep(0.6); print('second'); time.sleep(0.6)",
                   [] { return shows("first\n"); });
    type("ahead = 6 * 7");
    key(WXK_RETURN);
    type("print(ahead)");
    // Shown after the output, as a terminal shows it; output that comes later goes above it.
    EXPECT_TRUE(console.allText().ends_with("first\nahead = 6 * 7\nprint(ahead)")) << console.allText();
    ASSERT_TRUE(pumpUntil([] { return shows("second\n"); }));
    EXPECT_TRUE(console.allText().ends_with("second\nahead = 6 * 7\nprint(ahead)")) << console.allText();
    key(WXK_BACK);
    EXPECT_TRUE(console.allText().ends_with("second\nahead = 6 * 7\nprint(ahead")) << console.allText();
    type(")");
    key(WXK_RETURN);
    waitIdle();
    pump();
    EXPECT_TRUE(console.allText().ends_with("second\n>>> ahead = 6 * 7\n>>> print(ahead)\n42\n>>> "))
        << console.allText();
    // Ctrl+C drops what was typed ahead, from the window too.
    startStatement("time.sleep(30)", [] { return true; });
    type("never_run()");
    EXPECT_TRUE(console.allText().ends_with("never_run()"));
    key('C', wxMOD_CONTROL);
    ASSERT_TRUE(pumpUntil([] { return shell().idle(); }));
    EXPECT_FALSE(shows("never_run()")) << console.allText();
}

// --- 4. an interrupted upgrade ----------------------------------------------------------------

TEST(ConsoleUpgrade, CtrlCSaysHowFarItGotAndTheProgressGoes) {
    gui::App& app = *environment().app;
    const ShortLinkTimings quick;
    const std::string noteBefore = noteField();
    EXPECT_EQ(run("it.connect(1)"), "(9600, 'Connected')\n");
    EXPECT_EQ(run("import zlib; fw = b'GUI 2\\0' + bytes(1600000); "
                  "_ = open('trust_fw.bin', 'wb').write(fw + zlib.crc32(fw).to_bytes(4, 'big'))"),
              "");
    const std::size_t from = mark();
    startStatement("it.upgrade('app', 'trust_fw.bin')", [&] { return app.upgradeStatus()->running(); });
    ASSERT_TRUE(pumpUntil([] { return noteField().starts_with("Upgrade: "); }));
    key('C', wxMOD_CONTROL);
    ASSERT_TRUE(pumpUntil([] { return shell().idle(); }));
    pump();
    const std::string shown = textSince(from);
    EXPECT_NE(shown.find("\nKeyboardInterrupt: Upgrade interrupted after "), std::string::npos) << shown;
    EXPECT_NE(shown.find(" of 800005 image words ("), std::string::npos) << shown;
    EXPECT_NE(shown.find("the module may be left without working firmware until an upgrade runs to its end.\n>>> "),
              std::string::npos)
        << shown;
    EXPECT_EQ(shown.find("Traceback"), std::string::npos) << shown;
    ASSERT_TRUE(pumpUntil([&] { return noteField() == noteBefore; })) << noteField();
    EXPECT_FALSE(app.upgradeStatus()->running());
    EXPECT_EQ(run("it.nop()[0]"), "'OK'\n");
    EXPECT_EQ(noteField(), noteBefore);

    // One that runs to its end leaves no progress either.
    EXPECT_EQ(run("fw = b'GUI 3\\0' + bytes(2000); "
                  "_ = open('trust_fw.bin', 'wb').write(fw + zlib.crc32(fw).to_bytes(4, 'big'))"),
              "");
    EXPECT_NE(run("it.upgrade('app', 'trust_fw.bin')").find("'Init_Run OK'"), std::string::npos);
    ASSERT_TRUE(pumpUntil([&] { return noteField() == noteBefore; })) << noteField();
    EXPECT_EQ(run("it.disconnect()"), "");
}

}  // namespace
}  // namespace valdane::gui_test
