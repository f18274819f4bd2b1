// Statements run on the interpreter thread: Ctrl+C ends them wherever they are, the window keeps
// answering while they run, and what is typed meanwhile runs after them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/timer.h>

#include "gui_environment.h"
#include "interpreter/window_output.h"
#include "tools/upgrade_status.h"

namespace valdane::gui_test {
namespace {

using Mode = gui::ConsoleWidget::Mode;

bool shows(const std::string& text) { return shell().allText().find(text) != std::string::npos; }

TEST(ConsoleInterrupt, CtrlCEndsPythonCodeASleepAndAnInputWait) {
    struct Case {
        const char* statement;
        const char* marker;  // printed once the statement is under way
        Mode waitingMode;
    };
    const Case cases[] = {
        {"n = 0\nwhile True:\n    n += 1\n    if n == 1000: print('spin' + 'ning')", "spinning\n", Mode::Running},
        {"import time; print('sleep' + 'ing'); time.sleep(600)", "sleeping\n", Mode::Running},
        {"print('read' + 'ing'); input('? ')", "reading\n? ", Mode::Reading},
    };
    for (const Case& c : cases) {
        const std::size_t from = mark();
        const auto underWay = [&] { return textSince(from).find(c.marker) != std::string::npos; };
        // A multi-line statement is pasted; the single ones typed.
        if (std::string(c.statement).find('\n') != std::string::npos) {
            shell().pasteText(std::string(c.statement) + "\n\n");
            ASSERT_TRUE(pumpUntil([&] { return underWay() || shell().idle(); }));
        } else {
            startStatement(c.statement, underWay);
        }
        ASSERT_TRUE(pumpUntil([&] { return shell().mode() == c.waitingMode; }));
        key('C', wxMOD_CONTROL);
        ASSERT_TRUE(pumpUntil([] { return shell().idle(); })) << c.statement;
        pump();
        const std::string shown = textSince(from);
        EXPECT_NE(shown.find("KeyboardInterrupt\n>>> "), std::string::npos) << shown;
        EXPECT_EQ(std::count(shown.begin(), shown.end(), 'K'), 1) << "one interrupt, one exception: " << shown;
        EXPECT_EQ(run("'next one'"), "'next one'\n");
    }
    // Sleeping and reading still work when nobody interrupts.
    EXPECT_EQ(run("time.sleep(0.01); 'slept'"), "'slept'\n");
}

TEST(ConsoleInterrupt, TheTracebackOfAnInterruptedInputComesAfterItsPrompt) {
    // The traceback may reach the window by the output frame timer before the posted news that
    // the read ended: the frame is taken here by hand before anything posted is handled.
    const std::size_t from = mark();
    startStatement("print('ask' + 'ing'); input('?? ')", [&] { return textSince(from).find("asking\n?? ") != std::string::npos; });
    ASSERT_TRUE(pumpUntil([] { return shell().mode() == Mode::Reading; }));
    key('C', wxMOD_CONTROL);
    auto& hub = interpreter::WindowOutput::instance();
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (hub.queuedBytes() == 0 && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GT(hub.queuedBytes(), 0u) << "no traceback was written";
    hub.flushFrame();
    ASSERT_TRUE(pumpUntil([] { return shell().idle(); }));
    pump();
    const std::string shown = textSince(from);
    EXPECT_NE(shown.find("asking\n?? \n"), std::string::npos) << shown;
    EXPECT_NE(shown.find("KeyboardInterrupt\n>>> "), std::string::npos) << shown;
    EXPECT_LT(shown.find("?? "), shown.find("KeyboardInterrupt")) << shown;
}

TEST(ConsoleInterrupt, TheWindowAnswersWhileAStatementRunsAndTypedAheadTextRunsAfter) {
    wxWindow* frame = wxGetTopLevelParent(&shell());
    const wxSize before = frame->GetSize();
    // The statement runs until the test has typed ahead (the file appears), or 30 s at most: a
    // loaded machine can take longer to type than any fixed sleep.
    const std::filesystem::path release = std::filesystem::path(::testing::TempDir()) / "valdane_typed_ahead";
    std::filesystem::remove(release);
    startStatement("import os, time; print('wait' + 'ing'); t0 = time.monotonic(); "
                   "[time.sleep(0.01) for _ in iter(lambda: os.path.exists('" + release.string() + "'"
                       ") or time.monotonic() - t0 > 30, True)]; print('woke')",
                   [] { return shows("waiting\n"); });
    // The statement's output is shown, and a resize is laid out, while it runs.
    frame->SetSize(before.GetWidth() - 100, before.GetHeight() - 50);
    pump();
    EXPECT_EQ(shell().GetSize().GetWidth(), frame->GetClientSize().GetWidth());
    EXPECT_EQ(shell().mode(), Mode::Running);
    type("ahead = 6 * 7");
    key(WXK_RETURN);
    type("print(ahead)");
    key(WXK_RETURN);
    shell().pasteText("print('pasted')\n");
    EXPECT_FALSE(shell().typeAhead().empty());
    std::ofstream(release) << "typed";
    ASSERT_TRUE(pumpUntil([] { return shows("pasted\n") && shell().idle(); }));
    std::filesystem::remove(release);
    pump();
    const std::string all = shell().allText();
    const std::size_t woke = all.rfind("woke\n");
    ASSERT_NE(woke, std::string::npos);
    EXPECT_NE(all.find(">>> ahead = 6 * 7\n>>> print(ahead)\n42\n>>> print('pasted')\npasted\n>>> ", woke),
              std::string::npos)
        << all.substr(woke);
    frame->SetSize(before);
    pump();
}

TEST(ConsoleInterrupt, InterruptBeforeTheStatementStartsDropsItOnly) {
    // Two lines pasted and Ctrl+C at once: nothing more runs, and the console goes on.
    shell().pasteText("import time\ntime.sleep(600)\nnever = 1\n");
    key('C', wxMOD_CONTROL);
    ASSERT_TRUE(pumpUntil([] { return shell().idle(); }));
    EXPECT_EQ(run("'never' in globals()"), "False\n");
}

TEST(ConsoleStatusBar, ShowsTheLinkAndARunningStatement) {
    auto* frame = static_cast<wxFrame*>(wxGetTopLevelParent(&shell()));
    const auto field = [frame] { return frame->GetStatusBar()->GetStatusText(1).utf8_string(); };
    EXPECT_EQ(run("it.connect(1)"), "(9600, 'Connected')\n");
    EXPECT_EQ(field(), "COM1  9600 baud  direct  connected");
    startStatement("import time; print('status' + 'check'); time.sleep(600)",
                   [] { return shows("statuscheck\n"); });
    EXPECT_NE(field().find("   Running "), std::string::npos) << field();
    key('C', wxMOD_CONTROL);
    ASSERT_TRUE(pumpUntil([] { return shell().idle(); }));
    EXPECT_EQ(field(), "COM1  9600 baud  direct  connected");
    EXPECT_EQ(run("it.disconnect()"), "");
    EXPECT_EQ(field(), "Not connected");
}

TEST(ConsoleStatusBar, AnUpgradeShowsItsProgressAndClosingAsksFirst) {
    gui::App& app = *environment().app;
    auto* frame = static_cast<wxFrame*>(wxGetTopLevelParent(&shell()));
    const auto status = [frame] { return frame->GetStatusBar()->GetStatusText(0).utf8_string(); };
    EXPECT_EQ(run("it.connect(1)"), "(9600, 'Connected')\n");
    // An image the virtual module takes (version, zero byte, body, CRC-32), long enough to stream
    // for many seconds.
    EXPECT_EQ(run("import zlib; fw = b'GUI 1\\0' + bytes(1600000); "
                  "_ = open('gui_fw.bin', 'wb').write(fw + zlib.crc32(fw).to_bytes(4, 'big'))"),
              "");
    startStatement("upgraded = it.upgrade('app', 'gui_fw.bin')",
                   [&] { return app.upgradeStatus()->running(); });
    ASSERT_TRUE(pumpUntil([&] { return status() == app.upgradeStatus()->text(); }));
    EXPECT_NE(status().find(" of 800005 words ("), std::string::npos) << status();

    std::vector<wxString> asked;
    app.confirmClose = [&asked](const wxString& question) {
        asked.push_back(question);
        return false;
    };
    frame->Close();
    pump();
    app.confirmClose = nullptr;
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], wxString::FromUTF8(gui::App::kCloseDuringUpgradeQuestion));
    EXPECT_TRUE(frame->IsShown());
    EXPECT_FALSE(shell().idle());

    key('C', wxMOD_CONTROL);
    ASSERT_TRUE(pumpUntil([] { return shell().idle(); }));
    // One line says how far it got (see console_trust_test.cpp).
    EXPECT_TRUE(shows("KeyboardInterrupt: Upgrade interrupted after "));
    EXPECT_FALSE(app.upgradeStatus()->running());
    EXPECT_EQ(run("it.nop()[0]"), "'OK'\n");

    // The question holds only while the upgrade runs: when it ends while the question is up
    // (here by Ctrl+C), the question goes unanswered and the window stays.
    startStatement("upgraded = it.upgrade('app', 'gui_fw.bin')", [&] { return app.upgradeStatus()->running(); });
    bool askedWhileRunning = false;
    wxTimer giveUp;  // only if the question never went: the test fails instead of hanging
    bool gaveUp = false;
    giveUp.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (wxDialog* question = app.closeQuestion()) {
            gaveUp = true;
            question->EndModal(wxID_NO);
        }
    });
    wxTheApp->CallAfter([&] {
        // In the question's own event loop, while it asks.
        askedWhileRunning = app.closeQuestion() && app.closeQuestion()->IsShown() && app.upgradeStatus()->running();
        giveUp.StartOnce(60000);
        key('C', wxMOD_CONTROL);
    });
    frame->Close();
    giveUp.Stop();
    EXPECT_TRUE(askedWhileRunning);
    EXPECT_FALSE(gaveUp);
    EXPECT_EQ(app.closeQuestion(), nullptr);
    EXPECT_TRUE(frame->IsShown());
    ASSERT_TRUE(pumpUntil([] { return shell().idle(); }));
    EXPECT_FALSE(app.upgradeStatus()->running());
    EXPECT_EQ(run("it.disconnect()"), "");
}

TEST(ConsoleStatusBar, StatementsEndWhileAnotherThreadHoldsTheLink) {
    // An upgrade on a thread of its own holds the link lock for a while: statements typed
    // meanwhile end at once, and the link field keeps what it showed.
    auto* frame = static_cast<wxFrame*>(wxGetTopLevelParent(&shell()));
    const auto field = [frame] { return frame->GetStatusBar()->GetStatusText(1).utf8_string(); };
    const ShortLinkTimings quick;
    EXPECT_EQ(run("it.connect(1)"), "(9600, 'Connected')\n");
    // Long enough to be under way through the next two statements, even on a loaded machine.
    EXPECT_EQ(run("import threading, zlib; fw = b'BG 1\\0' + bytes(60000); "
                  "_ = open('bg_fw.bin', 'wb').write(fw + zlib.crc32(fw).to_bytes(4, 'big'))"),
              "");
    EXPECT_EQ(run("bg = threading.Thread(target=lambda: it.upgrade('app', 'bg_fw.bin')); bg.start()"), "");
    EXPECT_EQ(run("'free'"), "'free'\n");
    EXPECT_EQ(run("bg.is_alive()"), "True\n");
    EXPECT_EQ(field(), "COM1  9600 baud  direct  connected");
    EXPECT_NE(run("bg.join()").find("Seconds elapsed"), std::string::npos);  // the upgrade's last line
    EXPECT_EQ(run("it.disconnect()"), "");
    EXPECT_EQ(field(), "Not connected");
}

}  // namespace
}  // namespace valdane::gui_test
