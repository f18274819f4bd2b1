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

#include "gui/figure_windows.h"
#include "gui/monitor_dialog.h"
#include "gui_environment.h"

namespace valdane::gui_test {
namespace {

console::OstraFrame& mainFrame() { return *environment().app->ostraFrame; }
// The status bar's third field, which is there only while monitors run.
std::string monitorField() {
    wxStatusBar& bar = *mainFrame().GetStatusBar();
    return bar.GetFieldsCount() < 3 ? std::string() : bar.GetStatusText(2).utf8_string();
}

TEST(MonitorGui, TheDialogStartsAMonitorWithALiveChartAndStopsIt) {
    console::FigureWindows& figures = *environment().app->figures();
    std::set<int> before;
    for (const auto& [number, window] : figures.windows()) before.insert(number);
    EXPECT_EQ(run("it.connect(1)"), "(9600, 'Connected')\n");
    EXPECT_EQ(monitorField(), "");

    wxCommandEvent open(wxEVT_MENU, console::OstraMenu::kMonitorMenuId);
    mainFrame().ProcessWindowEvent(open);
    console::MonitorDialog* dialog = mainFrame().monitorDialog();
    ASSERT_NE(dialog, nullptr);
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
    console::FigureWindow* chart = nullptr;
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
