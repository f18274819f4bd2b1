// The front panel and its dialogs (menu Tools): the Connect dialog's scans of ports and chassis
// slots and the statements it runs; the panel's readings, lights, identity and controls against
// the virtual module, its "waiting" while an upgrade holds the link, a module that stops answering
// and recovers; the Upgrade firmware dialog, cancelled half-way and run to its end; the panel's
// place, what is remembered, and its fit in an 800×600 window.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include <wx/button.h>
#include <wx/fileconf.h>
#include <wx/gauge.h>
#include <wx/listbox.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/toolbar.h>

#include "gui/panel/connect_dialog.h"
#include "gui/panel/flag_lights.h"
#include "gui/panel/front_panel.h"
#include "gui/panel/panel_host.h"
#include "gui/panel/upgrade_dialog.h"
#include "sim/download_state.h"
#include "sim/virtual_module.h"
#include "gui_environment.h"

namespace valdane::gui_test {
namespace {

gui::OstraFrame& mainFrame() { return *environment().app->ostraFrame; }
gui::PanelHost& host() { return *environment().app->panels(); }

void menu(int id) {
    wxCommandEvent event(wxEVT_MENU, id);
    mainFrame().ProcessWindowEvent(event);
}

// The panel, shown at the main window's side, with the emission question answered yes.
gui::FrontPanel& openPanel(int* asked = nullptr) {
    if (host().place() != gui::PanelHost::Place::Side) host().setPlace(gui::PanelHost::Place::Side);
    if (!host().panel()) menu(gui::PanelHost::kPanelMenuId);
    host().confirmEmission = [asked](const std::string&) {
        if (asked) ++*asked;
        return true;
    };
    EXPECT_NE(host().panel(), nullptr);
    return *host().panel();
}

void closePanel() {
    if (host().panel()) menu(gui::PanelHost::kPanelMenuId);
    EXPECT_EQ(host().panel(), nullptr);
}

bool shows(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(FrontPanelGui, TheConnectDialogFindsPortsAndSlotsSaysWhichAreEmptyAndConnectsAtTheConsole) {
    EXPECT_EQ(run("it.disconnect()"), "");
    // A network port that nothing serves, named by its variable: listed by what it names.
    ::setenv("VALDANE_COM12", "socket://127.0.0.1:9", 1);
    menu(gui::PanelHost::kConnectMenuId);
    gui::ConnectDialog* dialog = host().connectDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->IsShown());
    EXPECT_FALSE(dialog->GetIcons().IsEmpty());
    dialog->portWait = std::chrono::milliseconds(50);
    dialog->slotWait = std::chrono::milliseconds(100);
    dialog->slotCount = 6;
    const auto row = [&](long long number) -> const gui::ListedPort& {
        for (const gui::ListedPort& port : dialog->ports())
            if (port.number == number) return port;
        ADD_FAILURE() << "COM" << number << " is not listed";
        static gui::ListedPort none;
        return none;
    };
    EXPECT_EQ(dialog->ports().size(), 9u);
    EXPECT_EQ(row(12).device, "socket://127.0.0.1:9");
    EXPECT_EQ(dialog->portList->GetItemText(8, 1).utf8_string(), "socket://127.0.0.1:9");

    // A scan cancelled at once ends at the next probe and says so.
    dialog->scanPorts();
    EXPECT_TRUE(dialog->scanning());
    dialog->cancelScan();
    ASSERT_TRUE(pumpUntil([&] { return !dialog->scanning() && shows(dialog->noteText(), "cancelled"); }))
        << dialog->noteText();

    // A whole scan: the virtual module answers on COM1 at its rate; nothing on the others.
    dialog->scanPorts();
    ASSERT_TRUE(pumpUntil([&] { return !dialog->scanning() && shows(dialog->noteText(), "answers on"); }))
        << dialog->noteText();
    EXPECT_EQ(row(1).found, gui::ListedPort::Found::Answers);
    EXPECT_EQ(row(1).baud, 9600u);
    EXPECT_EQ(dialog->portList->GetItemText(0, 2).utf8_string(), "9600");
    for (const long long silent : {4, 5, 12}) EXPECT_EQ(row(silent).found, gui::ListedPort::Found::Silent) << silent;

    // The chassis controller on COM2: its units answer in slots 1 to 4, slots 5 and 6 are empty.
    dialog->portList->SetItemState(1, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    dialog->scanSlots();
    ASSERT_TRUE(pumpUntil([&] { return !dialog->scanning() && shows(dialog->noteText(), "empty"); }))
        << dialog->noteText();
    EXPECT_EQ(dialog->noteText(), "4 slots answer; the others are empty.");
    const std::vector<std::pair<long long, bool>> expected{{1, true}, {2, true}, {3, true},
                                                           {4, true}, {5, false}, {6, false}};
    EXPECT_EQ(dialog->slots(), expected);
    EXPECT_EQ(dialog->slotList->GetString(4).utf8_string(), "Slot 5: empty");

    // An empty slot is not connected to; a unit's slot is, at the console.
    dialog->slotList->SetSelection(4);
    std::size_t from = mark();
    dialog->connect();
    pump();
    EXPECT_EQ(dialog->noteText(), "Slot 5 is empty: no unit answers there.");
    EXPECT_EQ(textSince(from), "");
    dialog->slotList->SetSelection(2);
    dialog->connect();
    waitIdle();
    EXPECT_TRUE(shows(textSince(from), "it.connectOrlo(2, 1, 3, 1)\n(115200, 'Calvix/Orlo Connected')\n"))
        << textSince(from);
    ASSERT_TRUE(pumpUntil([&] { return shows(dialog->noteText(), "Calvix/Orlo Connected"); })) << dialog->noteText();
    EXPECT_EQ(shell().history().entries().back(), "it.connectOrlo(2, 1, 3, 1)");

    // Its port is open here now: a slot scan there says why it cannot, a port scan leaves it out.
    dialog->scanSlots();
    ASSERT_TRUE(pumpUntil([&] { return !dialog->scanning(); }));
    EXPECT_TRUE(shows(dialog->noteText(), "is open in a command object of this process")) << dialog->noteText();
    EXPECT_EQ(run("it.disconnect()"), "");

    // COM1 as the scan found it: it.connect with the rate.
    dialog->portList->SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    from = mark();
    dialog->connect();
    waitIdle();
    EXPECT_TRUE(shows(textSince(from), "it.connect(1, 9600)\n(9600, 'Connected')\n")) << textSince(from);
    dialog->scanPorts();
    ASSERT_TRUE(pumpUntil([&] { return !dialog->scanning(); }));
    EXPECT_EQ(row(1).found, gui::ListedPort::Found::HeldHere);
    dialog->Hide();
    EXPECT_EQ(run("it.disconnect()"), "");
    ::unsetenv("VALDANE_COM12");
}

TEST(FrontPanelGui, ThePanelShowsTheModuleAndItsControlsRunStatementsAtTheConsole) {
    EXPECT_EQ(run("it.connect(1)"), "(9600, 'Connected')\n");
    int asked = 0;
    gui::FrontPanel& panel = openPanel(&asked);
    ASSERT_TRUE(pumpUntil([&] { return shows(panel.identityText(), "SIM0000001"); })) << panel.identityText();
    EXPECT_EQ(panel.identityText(), "VSIM-1  SIM0000001  SIM 1.0.0");
    EXPECT_EQ(panel.statusText(), "COM1  9600 baud  direct  connected");

    // The readouts are the module's readings in the quantity table's units and resolution.
    const std::string shown = run("print(f\"{it.oop()[1] / 100:.2f} dBm|{it.lf()[1]:.6f} THz|{it.ctemp()[1] / 100:.2f}"
                                  " °C|{it.ftf()[1]} MHz\")");
    ASSERT_TRUE(pumpUntil([&] {
        return panel.readoutText("oop") + "|" + panel.readoutText("lf") + "|" + panel.readoutText("ctemp") + "|" +
                   panel.readoutText("ftf") + "\n" ==
               shown;
    })) << shown << panel.readoutText("oop") << "|" << panel.readoutText("lf");

    // Each control runs its statement at the console, where it is in the history; the readouts follow.
    struct Case {
        std::function<void()> act;
        std::string statement;
        std::string readout, value;
    };
    const std::vector<Case> cases{
        {[&] { panel.channel->SetValue(3); panel.setChannel(); }, "it.channel(3)", "channel", "3"},
        {[&] { panel.power->SetValue(12.5); panel.setPower(); }, "it.pwr(1250)  # 12.50 dBm", "pwr", "12.50 dBm"},
        {[&] { panel.fineTune->SetValue(-250); panel.setFineTune(); }, "it.ftf(-250)", "ftf", "-250 MHz"},
        {[&] { panel.toggleEmission(); }, "it.resena(sena=1)", "emission", "on"},
        {[&] { panel.toggleEmission(); }, "it.resena(sena=0)", "emission", "off"},
        {[&] { panel.toggleEmission(); }, "it.resena(sena=1)", "emission", "on"},
    };
    for (const Case& c : cases) {
        const std::size_t from = mark();
        c.act();
        waitIdle();
        EXPECT_TRUE(textSince(from).starts_with(c.statement + "\n")) << textSince(from);
        EXPECT_EQ(shell().history().entries().back(), c.statement);
        ASSERT_TRUE(pumpUntil([&] { return panel.readoutText(c.readout) == c.value; }))
            << c.statement << ": " << panel.readoutText(c.readout);
    }
    // Turning emission on asked once in the session, not again.
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(panel.emissionButton->GetLabel(), "&Emission off");

    // The lights: a fatal condition of the module's status lights red; the others stay off.
    gui::FlagLight* power = nullptr;
    gui::FlagLight* alarm = nullptr;
    for (gui::FlagLight* light : panel.lights) {
        if (std::string(light->entry().column) == "statusF_FPWR") power = light;
        if (std::string(light->entry().column) == "statusW_ALM") alarm = light;
        EXPECT_FALSE(light->GetToolTipText().empty()) << light->entry().column;
    }
    ASSERT_TRUE(power && alarm);
    ASSERT_TRUE(pumpUntil([&] { return power->state() == gui::FlagLight::State::Off; }));
    EXPECT_EQ(alarm->state(), gui::FlagLight::State::Off);

    // While an upgrade holds the link the panel waits its turn and says so; then it reads again.
    EXPECT_EQ(run("import zlib; fw = b'PANEL 1\\0' + bytes(400000); "
                  "_ = open('panel_fw.bin', 'wb').write(fw + zlib.crc32(fw).to_bytes(4, 'big'))"),
              "");
    {
        const ShortLinkTimings quick;
        startStatement("it.upgrade('app', 'panel_fw.bin')",
                       [&] { return panel.statusText() == "Waiting for the link: the upgrade holds it\u2026"; });
        EXPECT_TRUE(shell().idle() == false);
        key('C', wxMOD_CONTROL);
        waitIdle();
    }
    ASSERT_TRUE(pumpUntil([&] { return panel.statusText() == "COM1  9600 baud  direct  connected"; }))
        << panel.statusText();

    // Disconnected: the readouts empty and the controls are off.
    run("it.disconnect()");
    ASSERT_TRUE(pumpUntil([&] { return panel.readoutText("oop") == "\u2014"; }));
    EXPECT_FALSE(panel.channelButton->IsEnabled());
    EXPECT_EQ(panel.statusText(), "Not connected: use Tools, Connect\u2026");
    closePanel();
}

TEST(FrontPanelGui, AModuleThatStopsAnsweringIsShownSoAndTheReadoutsComeBack) {
    sim::VirtualModule module;
    ::setenv("VALDANE_COM9", module.devicePath().c_str(), 1);
    const ShortLinkTimings quick;
    EXPECT_EQ(run("it.connect(9)"), "(9600, 'Connected')\n");
    gui::FrontPanel& panel = openPanel();
    ASSERT_TRUE(pumpUntil([&] { return panel.readoutText("ctemp") != "\u2014"; }));
    const std::size_t from = mark();
    for (int i = 0; i < 4; ++i) module.injectFault(sim::Fault::Silence);
    ASSERT_TRUE(pumpUntil([&] { return panel.readoutText("oop") == "no reply"; })) << panel.readoutText("oop");
    EXPECT_TRUE(panel.statusText().starts_with("The module does not answer (")) << panel.statusText();
    ASSERT_TRUE(pumpUntil([&] { return panel.readoutText("oop").ends_with(" dBm"); })) << panel.readoutText("oop");
    EXPECT_EQ(panel.statusText(), "COM9  9600 baud  direct  connected");
    // What the panel's reads printed on their way stays off the console.
    EXPECT_EQ(textSince(from), "");
    closePanel();
    EXPECT_EQ(run("it.disconnect()"), "");
    ::unsetenv("VALDANE_COM9");
}

TEST(FrontPanelGui, AnUpgradeCancelledHalfWaySaysWhatItLeftAndOneRunToItsEndGivesItsResult) {
    EXPECT_EQ(run("it.connect(1)"), "(9600, 'Connected')\n");
    const ShortLinkTimings quick;
    const std::filesystem::path image = std::filesystem::path(environment().workDir) / "dialog fw.bin";
    {
        const Bytes bytes = sim::DownloadState::makeImage("DIALOG 2", Bytes(100000, '\0'));
        std::ofstream(image, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    menu(gui::PanelHost::kUpgradeMenuId);
    gui::UpgradeDialog* dialog = host().upgradeDialog();
    ASSERT_NE(dialog, nullptr);
    std::vector<std::string> questions;
    dialog->confirm = [&](const std::string& question) {
        questions.push_back(question);
        return true;
    };
    dialog->chooseFile(image.string());
    EXPECT_EQ(dialog->fileText(), "100013 bytes (50007 words); version \"DIALOG 2\".");

    const std::size_t from = mark();
    dialog->start();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_TRUE(shows(questions[0], "Write " + image.string() + " into the module?")) << questions[0];
    ASSERT_TRUE(pumpUntil([&] { return dialog->gauge->GetValue() >= 2; })) << dialog->progressText();
    EXPECT_TRUE(shows(dialog->progressText(), " of 50007 words sent, ")) << dialog->progressText();
    EXPECT_TRUE(shows(dialog->progressText(), " words/s, ")) << dialog->progressText();
    EXPECT_TRUE(dialog->progressText().ends_with(" s left")) << dialog->progressText();
    dialog->cancel();
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_TRUE(shows(questions[1], "the module may be left without working firmware until an upgrade runs to its end."))
        << questions[1];
    ASSERT_TRUE(pumpUntil([&] { return !dialog->running(); }));
    waitIdle();
    EXPECT_TRUE(textSince(from).starts_with("it.upgrade('app', '" + image.string() + "')\n")) << textSince(from);
    EXPECT_TRUE(dialog->resultText().starts_with("KeyboardInterrupt: Upgrade interrupted after ")) << dialog->resultText();
    EXPECT_TRUE(shows(dialog->resultText(), " of 50007 image words")) << dialog->resultText();
    EXPECT_LT(dialog->gauge->GetValue(), 1000);

    // A small image runs to its end: the module runs it, and the result says so.
    {
        const Bytes bytes = sim::DownloadState::makeImage("DIALOG 3", Bytes(200, '\x5a'));
        std::ofstream(image, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    dialog->chooseFile(image.string());
    dialog->start();
    ASSERT_TRUE(pumpUntil([&] { return !dialog->running(); }));
    waitIdle();
    EXPECT_EQ(dialog->resultText(), "'Init_Run OK'");
    EXPECT_EQ(run("it.release()[1][1]"), "'DIALOG 3'\n");
    dialog->Hide();
    EXPECT_EQ(run("it.disconnect()"), "");
}

TEST(FrontPanelGui, ThePanelMovesToAWindowOfItsOwnIsRememberedAndFitsAt800x600) {
    EXPECT_EQ(run("it.connect(1)"), "(9600, 'Connected')\n");
    gui::FrontPanel* panel = &openPanel();
    EXPECT_EQ(panel->GetParent(), &mainFrame());
    ASSERT_TRUE(pumpUntil([&] { return panel->channelButton->IsEnabled(); }));

    // Beside the console in an 800×600 window: all of it shows, and the console keeps room.
    mainFrame().SetSize(mainFrame().FromDIP(wxSize(800, 600)));
    mainFrame().Layout();
    pump();
    EXPECT_LE(panel->GetVirtualSize().y, panel->GetClientSize().y);
    EXPECT_LE(panel->GetVirtualSize().x, panel->GetClientSize().x);
    EXPECT_GE(shell().GetSize().x, mainFrame().FromDIP(400));
    // Every control is reached with Tab, and its button with Alt and a letter.
    for (wxButton* button : {panel->channelButton, panel->powerButton, panel->fineTuneButton, panel->emissionButton}) {
        EXPECT_TRUE(button->GetLabel().Contains("&")) << button->GetLabel();
        EXPECT_TRUE(button->IsFocusable());
    }
    EXPECT_TRUE(panel->HasFlag(wxTAB_TRAVERSAL));

    // In a window of its own, with the program's icon; the choice and the place are remembered.
    menu(gui::PanelHost::kPanelWindowMenuId);
    ASSERT_EQ(host().place(), gui::PanelHost::Place::Window);
    ASSERT_NE(host().panelWindow(), nullptr);
    panel = host().panel();
    EXPECT_EQ(panel->GetParent(), host().panelWindow());
    EXPECT_FALSE(host().panelWindow()->GetIcons().IsEmpty());
    EXPECT_TRUE(pumpUntil([&] { return mappedOnScreen(*host().panelWindow()); }));
    host().remember();
    {
        wxFileConfig saved(wxEmptyString, wxEmptyString, wxString::FromUTF8(host().settingsFile().string()), wxEmptyString,
                           wxCONFIG_USE_LOCAL_FILE);
        EXPECT_EQ(saved.Read("Panel/Place", ""), "window");
        EXPECT_TRUE(saved.ReadBool("Panel/Shown", false));
        EXPECT_TRUE(saved.HasEntry("PanelWindow/X"));
    }
    EXPECT_EQ(host().settingsFile().parent_path(), std::filesystem::path(environment().historyFile).parent_path());

    // Closed by the window manager: the panel goes, and it is remembered as closed.
    host().panelWindow()->Close();
    pump();
    EXPECT_EQ(host().panel(), nullptr);
    {
        wxFileConfig saved(wxEmptyString, wxEmptyString, wxString::FromUTF8(host().settingsFile().string()), wxEmptyString,
                           wxCONFIG_USE_LOCAL_FILE);
        EXPECT_FALSE(saved.ReadBool("Panel/Shown", true));
    }
    host().setPlace(gui::PanelHost::Place::Side);
    // The toolbar's button follows the panel.
    openPanel();
    EXPECT_TRUE(mainFrame().GetToolBar()->GetToolState(gui::PanelHost::kPanelMenuId));
    closePanel();
    EXPECT_FALSE(mainFrame().GetToolBar()->GetToolState(gui::PanelHost::kPanelMenuId));
    EXPECT_EQ(run("it.disconnect()"), "");
}

}  // namespace
}  // namespace valdane::gui_test
