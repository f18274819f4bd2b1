// What the user finds when the console has started: intro, prompt, namespace, windows, menu.
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include <wx/display.h>
#include <wx/menu.h>
#include <wx/statusbr.h>

#include "base/program_info.h"
#include "gui/console_program.h"
#include "gui/ostra_menu.h"
#include "gui/script_window.h"
#include "gui_environment.h"

namespace valdane::gui_test {
namespace {

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// The program's own waits (the tests start the console with short ones): a one-second script
// tick and the version check's 10 s HTTPS time-out.
TEST(ConsoleStart, TheProgramsScriptTickAndHttpsTimeOut) {
    const gui::ProgramOptions program;
    EXPECT_EQ(program.timings.scriptTick, std::chrono::seconds(1));
    EXPECT_EQ(program.timings.httpsTimeout, std::chrono::seconds(10));
    EXPECT_EQ(gui::AppSettings{}.timings.scriptTick, std::chrono::seconds(1));
}

TEST(ConsoleStart, IntroLinesThenPrimaryPrompt) {
    const std::vector<std::string> shown = lines(environment().firstText);
    ASSERT_EQ(shown.size(), 6u) << environment().firstText;
    EXPECT_EQ(shown[0], std::string("Valdane Command Line Interface 3.2.15 ") + config::COPYRIGHT);
    EXPECT_EQ(shown[1], "Provides convenient control of all product features through computer RS-232 interface.");
    EXPECT_EQ(shown[2], "Use \"it.connect(port,baudrate)\" to establish a connection with Vexaxxx products.");
    EXPECT_EQ(shown[3],
              "Use \"it.connectCalvix(port)\" or \"it.connectOrlo(port,chassis,slot, device)\" to establish");
    EXPECT_EQ(shown[4], "a connection with Calvix products.");
    EXPECT_EQ(shown[5], ">>> ");
}

TEST(ConsoleStart, NamespaceHoldsTheSevenEntries) {
    const struct {
        const char* statement;
        const char* shown;
    } cases[] = {
        {"__name__", "'OstraShell'\n"},
        {"__version__", "'3.2.15'\n"},
        {"__doc__", "'OstraShell interactive'\n"},
        {"type(it).__name__", "'ITLA'\n"},
        {"[globals()[k] is getattr(__import__('valdane'), k) for k in "
         "('Register', 'ModuleBoundPacket', 'HostBoundPacket')]",
         "[True, True, True]\n"},
        {"__import__('sys').stdout.name, __import__('sys').stderr.name",
         "('<console stdout>', '<console stderr>')\n"},
        // The working directory's parent folder is searched for modules and programs.
        {"import os, sys; parent = os.path.dirname(os.getcwd())", ""},
        {"sys.path[-1] == parent, os.environ['PATH'].endswith(':' + parent)", "(True, True)\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(run(c.statement), c.shown) << c.statement;
}

TEST(ConsoleStart, MainWindowMenuAndStatusBar) {
    gui::OstraFrame& frame = *environment().app->ostraFrame;
    EXPECT_EQ(frame.GetTitle(), "Valdane CLI");
    EXPECT_TRUE(frame.IsShown());
    EXPECT_EQ(wxTheApp->GetTopWindow(), &frame);
    EXPECT_FALSE(frame.GetIcons().IsEmpty()) << "ValdaneIcon.ico next to the program was not used";

    wxMenuBar* bar = frame.GetMenuBar();
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->GetMenuCount(), 2u);
    EXPECT_EQ(bar->GetMenuLabel(0), "&About");
    wxMenu* about = bar->GetMenu(0);
    ASSERT_EQ(about->GetMenuItemCount(), 1u);
    EXPECT_EQ(about->FindItemByPosition(0)->GetId(), wxID_NEW);
    EXPECT_EQ(about->FindItemByPosition(0)->GetItemLabelText(), "About");
    // The tools beside the console's commands.
    EXPECT_EQ(bar->GetMenuLabel(1), "&Tools");
    wxMenu* tools = bar->GetMenu(1);
    ASSERT_GE(tools->GetMenuItemCount(), 1u);
    EXPECT_EQ(tools->FindItemByPosition(0)->GetItemLabelText(), wxString::FromUTF8("Monitor\u2026"));
    EXPECT_EQ(tools->FindItem(wxString::FromUTF8("Record frames\u2026")), gui::OstraMenu::kRecordMenuId);
    // The front panel's items (Tools, Connect, ...), each reached with its letter.
    for (const char* label : {"&Connect\u2026", "&Front panel", "Front panel in its own &window", "&Upgrade firmware\u2026"})
        EXPECT_NE(tools->FindItem(wxString::FromUTF8(label)), wxNOT_FOUND) << label;

    ASSERT_NE(frame.GetStatusBar(), nullptr);
    // The console's status texts in the first field; the link and a running statement in the
    // second (a third shows running monitors while there are some).
    EXPECT_EQ(frame.GetStatusBar()->GetFieldsCount(), 2);
    EXPECT_TRUE(environment().firstStatusText.starts_with("Simulation: COM1")) << environment().firstStatusText;
    {
        // The simulation hint fits its field in a window of the size the program opens with.
        frame.SetSize(wxSize(800, 600));
        wxYield();
        wxStatusBar& status = *frame.GetStatusBar();
        wxRect field;
        ASSERT_TRUE(status.GetFieldRect(0, field));
        const int textWidth = status.GetTextExtent(wxString::FromUTF8(environment().firstStatusText)).x;
        EXPECT_LE(textWidth, field.width - 2 * status.GetBorderX()) << environment().firstStatusText;
    }
    // The console fills the client area and ends where the status bar begins.
    EXPECT_EQ(frame.shell->GetRect(), wxRect(wxPoint(0, 0), frame.GetClientSize()));
    frame.SetSize(frame.GetSize() + wxSize(0, 40));
    wxYield();
    EXPECT_EQ(frame.shell->GetRect(), wxRect(wxPoint(0, 0), frame.GetClientSize()));

    gui::ConsoleWidget& console = shell();
    EXPECT_TRUE(console.autoComplete);
    EXPECT_FALSE(console.autoCompleteIncludeMagic);
    EXPECT_FALSE(console.autoCompleteIncludeSingle);
    EXPECT_FALSE(console.autoCompleteIncludeDouble);
}

TEST(ConsoleStart, AboutTextNamesTheVersionOnItsSecondLine) {
    const std::vector<std::string> about = lines(gui::OstraMenu::aboutText().utf8_string());
    ASSERT_GE(about.size(), 4u);
    EXPECT_EQ(about[0], "");
    EXPECT_EQ(about[1], "Valdane Commmand Line Interface version 3.2.15 ");
    EXPECT_EQ(about.back(), "        ");
    EXPECT_STREQ(gui::OstraMenu::kAboutTitle, "About CommandLineInterface (CLI)");
}

TEST(ConsoleStart, ScriptOutputWindowStaysHiddenAndClosingOnlyHidesIt) {
    gui::App& app = *environment().app;
    ASSERT_NE(app.scriptWindow, nullptr);
    gui::ScriptWindow& window = *app.scriptWindow;
    EXPECT_EQ(window.GetTitle(), "Script Output");
    // At start-up (tests that run scripts show it and count on).
    EXPECT_FALSE(environment().scriptWindowShownAtStart);
    EXPECT_EQ(environment().scriptCounterAtStart, 1);
    ASSERT_NE(window.txt, nullptr);
    EXPECT_FALSE(window.txt->IsEditable());
    EXPECT_TRUE(window.txt->IsMultiLine());

    window.Hide();  // a script test may have shown it
    ASSERT_TRUE(pumpUntil([&] { return !mappedOnScreen(window); }));
    window.txt->AppendText("kept\n");
    window.Show();
    // Closed only once it is on the screen: the toolkit would take a late "mapped" report for
    // a new show.
    ASSERT_TRUE(pumpUntil([&] { return mappedOnScreen(window); }));
    // With the program's icon, at a readable size, wholly on the main window's screen.
    EXPECT_FALSE(window.GetIcons().IsEmpty());
    EXPECT_GE(window.GetSize().x, window.FromDIP(600));
    EXPECT_GE(window.GetSize().y, window.FromDIP(400));
    const int screen = wxDisplay::GetFromWindow(app.ostraFrame);
    ASSERT_NE(screen, wxNOT_FOUND);
    EXPECT_TRUE(wxDisplay(static_cast<unsigned>(screen)).GetClientArea().Contains(window.GetRect()))
        << window.GetRect().x << "," << window.GetRect().y << " " << window.GetRect().width << "x"
        << window.GetRect().height;
    window.Close();
    ASSERT_TRUE(pumpUntil([&] { return !mappedOnScreen(window); }));
    EXPECT_EQ(app.scriptWindow, &window);
    EXPECT_FALSE(window.IsShown());
    EXPECT_TRUE(window.txt->GetValue().EndsWith("kept\n"));
}

}  // namespace
}  // namespace valdane::gui_test
