// The Monitor dialog (menu Tools): it starts a monitor at the console with its live chart, which
// updates while the monitor samples, the status bar says that it runs, and the dialog stops it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include <wx/checklst.h>
#include <wx/filepicker.h>
#include <wx/frame.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>

#include "gui/figure_windows.h"
#include "gui/monitor_dialog.h"
#include "gui_environment.h"

namespace valdane::gui_test {
namespace {

gui::OstraFrame& mainFrame() { return *environment().app->ostraFrame; }
// The status bar's third field, which is there only while monitors run.
std::string monitorField() {
    wxStatusBar& bar = *mainFrame().GetStatusBar();
    return bar.GetFieldsCount() < 3 ? std::string() : bar.GetStatusText(2).utf8_string();
}

gui::MonitorDialog& openDialog() {
    wxCommandEvent open(wxEVT_MENU, gui::OstraMenu::kMonitorMenuId);
    mainFrame().ProcessWindowEvent(open);
    gui::MonitorDialog* dialog = mainFrame().monitorDialog();
    EXPECT_NE(dialog, nullptr);
    return *dialog;
}

// The dialog's status line, as it shows now.
std::string noteOf(gui::MonitorDialog& dialog) {
    dialog.followMonitor();
    return dialog.noteText();
}

TEST(MonitorGui, AFailedStartSaysWhyTheNextWorksAndTheStatusLineFollowsTheMonitor) {
    gui::FigureWindows& figures = *environment().app->figures();
    const ShortLinkTimings quick;
    EXPECT_EQ(run("it.disconnect()"), "");
    gui::MonitorDialog& dialog = openDialog();
    dialog.csvFile->SetPath("");
    dialog.period->SetValue(0.05);

    // As in a new session (this test comes first): the name `monitor` is not there.
    run("globals().pop('monitor', None)");
    // Without a connection: the dialog says why, every time, and no Start meets a `monitor`
    // that is not there.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        const std::size_t from = mark();
        dialog.start();
        ASSERT_TRUE(pumpUntil([&] { return noteOf(dialog).starts_with("Not started: "); })) << noteOf(dialog);
        EXPECT_EQ(noteOf(dialog),
                  "Not started: RuntimeError: No serial port is open. Connect first, for example it.connect(1), then "
                  "start the monitor.")
            << attempt;
        waitIdle();
        EXPECT_EQ(textSince(from).find("NameError"), std::string::npos) << textSince(from);
    }

    // Closed and opened again, with a connection: it starts, and the line follows the monitor.
    dialog.Hide();
    EXPECT_EQ(&openDialog(), &dialog);
    EXPECT_EQ(run("it.connect(1)"), "(9600, 'Connected')\n");
    dialog.start();
    ASSERT_TRUE(pumpUntil([&] { return noteOf(dialog).starts_with("Running; "); })) << noteOf(dialog);
    EXPECT_TRUE(noteOf(dialog).ends_with(" samples (at the console as `monitor`).")) << noteOf(dialog);
    waitIdle();

    // An upgrade holds the link: paused, and running again once it has ended.
    EXPECT_EQ(run("import zlib; fw = b'MON 1\\0' + bytes(1600000); "
                  "_ = open('monitor_fw.bin', 'wb').write(fw + zlib.crc32(fw).to_bytes(4, 'big'))"),
              "");
    startStatement("it.upgrade('app', 'monitor_fw.bin')",
                   [&] { return noteOf(dialog).starts_with("Paused: the upgrade holds the link; "); });
    key('C', wxMOD_CONTROL);
    waitIdle();
    ASSERT_TRUE(pumpUntil([&] { return noteOf(dialog).starts_with("Running; "); })) << noteOf(dialog);

    // The link closes: stopped, and why.
    const std::size_t beforeDisconnect = mark();
    run("it.disconnect()");
    ASSERT_TRUE(pumpUntil([&] { return noteOf(dialog).starts_with("Stopped: the link was closed; "); }))
        << noteOf(dialog);
    ASSERT_TRUE(pumpUntil([&] {
        return textSince(beforeDisconnect).find("Monitor stopped: the link was closed (disconnect).\n") != std::string::npos;
    }));

    // Started again, it replaces the stopped one; Stop stops it.
    EXPECT_EQ(run("it.connect(1)"), "(9600, 'Connected')\n");
    dialog.start();
    ASSERT_TRUE(pumpUntil([&] { return noteOf(dialog).starts_with("Running; "); })) << noteOf(dialog);
    waitIdle();
    EXPECT_EQ(run("len(valdane.monitors())"), "1\n");
    dialog.stop();
    waitIdle();
    ASSERT_TRUE(pumpUntil([&] { return noteOf(dialog).starts_with("Stopped; "); })) << noteOf(dialog);
    ASSERT_TRUE(pumpUntil([] { return mainFrame().GetStatusBar()->GetFieldsCount() == 2; })) << monitorField();

    dialog.Hide();
    run("import matplotlib.pyplot as plt; plt.close('all')");
    pumpUntil([&] { return figures.windows().empty(); });
    EXPECT_EQ(run("it.disconnect()"), "");
}

TEST(MonitorGui, TheDialogStartsAMonitorWithALiveChartAndStopsIt) {
    gui::FigureWindows& figures = *environment().app->figures();
    std::set<int> before;
    for (const auto& [number, window] : figures.windows()) before.insert(number);
    EXPECT_EQ(run("it.connect(1)"), "(9600, 'Connected')\n");
    EXPECT_EQ(monitorField(), "");

    gui::MonitorDialog* dialog = &openDialog();
    EXPECT_TRUE(dialog->IsShown());
    // Output power and laser temperature are ticked at first.
    std::vector<std::string> ticked;
    for (unsigned i = 0; i < dialog->quantityList->GetCount(); ++i)
        if (dialog->quantityList->IsChecked(i)) ticked.push_back(dialog->quantityList->GetString(i).utf8_string());
    EXPECT_EQ(ticked, (std::vector<std::string>{"oop", "ctemp"}));
    dialog->period->SetValue(0.05);
    const std::filesystem::path csv = std::filesystem::path(environment().workDir) / "dialog monitor.csv";
    std::filesystem::remove(csv);
    dialog->csvFile->SetPath(wxString::FromUTF8(csv.string()));

    const std::size_t from = mark();
    dialog->start();
    ASSERT_TRUE(pumpUntil([] { return shell().idle(); }));
    EXPECT_NE(textSince(from).find("monitor = valdane.Monitor(it, ['oop', 'ctemp'], period=0.05, csv='" + csv.string() +
                                   "'); monitor.plot()"),
              std::string::npos)
        << textSince(from);

    // The chart opens and keeps being drawn anew while the console waits at its prompt.
    gui::FigureWindow* chart = nullptr;
    ASSERT_TRUE(pumpUntil([&] {
        for (const auto& [number, window] : figures.windows())
            if (!before.count(number) && window->IsShown() && window->framesShown() > 0) chart = window;
        return chart != nullptr;
    }));
    const long framesAtStart = chart->framesShown();
    ASSERT_TRUE(pumpUntil([&] { return chart->framesShown() >= framesAtStart + 3; }));
    EXPECT_TRUE(shell().idle());
    ASSERT_TRUE(pumpUntil([] { return monitorField().starts_with("Monitor: oop, ctemp  running  "); })) << monitorField();

    // Starting again (without a file, which would now ask before it is replaced) replaces the
    // monitor that the dialog started.
    dialog->csvFile->SetPath("");
    dialog->start();
    ASSERT_TRUE(pumpUntil([] { return shell().idle(); }));
    EXPECT_EQ(run("len(valdane.monitors())"), "1\n");

    dialog->stop();
    ASSERT_TRUE(pumpUntil([] { return shell().idle(); }));
    EXPECT_EQ(run("monitor.running, monitor.samples > 0"), "(False, True)\n");
    ASSERT_TRUE(pumpUntil([] { return mainFrame().GetStatusBar()->GetFieldsCount() == 2; })) << monitorField();
    std::ifstream in(csv);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_TRUE(text.starts_with("time")) << text.substr(0, 200);
    EXPECT_GE(std::count(text.begin(), text.end(), '\n'), 2) << "a header and rows";

    dialog->Hide();
    run("import matplotlib.pyplot as plt; plt.close('all')");
    pumpUntil([&] { return figures.windows().empty(); });
    EXPECT_EQ(run("it.disconnect()"), "");
}

}  // namespace
}  // namespace valdane::gui_test
