#pragma once
// The front panel: the module's readings, refreshed about once a second, its status lights and
// identity, and controls for channel, power set point, fine tune and emission. Each control runs
// its statement at the console, as a user would type it. The panel only shows what the panel
// reader (tools/panel_readings.h) read on its own thread; it never waits for the link or the
// language, so that it shows "waiting" rather than freezing while a statement or a script holds
// the link. A view: the panel host makes it anew when it moves between the main window's side
// and a window of its own.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <wx/scrolwin.h>
#include <wx/timer.h>

#include "tools/panel_readings.h"

class wxButton;
class wxSpinCtrl;
class wxSpinCtrlDouble;
class wxStaticText;

namespace valdane::gui {

class FlagLight;

class FrontPanel : public wxScrolledWindow {
public:
    using Ended = std::function<void(const std::string& shown)>;
    // Runs a statement at the console; false when the console cannot take it now.
    using Run = std::function<bool(const std::string& statement, Ended ended)>;
    // `allowEmissionOn` is asked before emission is turned on; false leaves it off.
    FrontPanel(wxWindow* parent, std::shared_ptr<PanelReader> reader, Run run, std::function<bool()> allowEmissionOn);

    // Shows the newest readings (the panel does so four times a second).
    void update();

    // What the controls do (also for tests).
    void setChannel();
    void setPower();
    void setFineTune();
    void toggleEmission();

    // What is shown, for tests: the status line, a readout by quantity name ("oop", "emission").
    std::string statusText() const;
    std::string readoutText(const std::string& name) const;
    std::string identityText() const;

    wxStaticText* status = nullptr;
    wxSpinCtrl* channel = nullptr;
    wxSpinCtrlDouble* power = nullptr;
    wxSpinCtrl* fineTune = nullptr;
    wxButton* channelButton = nullptr;
    wxButton* powerButton = nullptr;
    wxButton* fineTuneButton = nullptr;
    wxButton* emissionButton = nullptr;
    std::vector<FlagLight*> lights;

private:
    void runStatement(const std::string& statement);
    void showStatus(const PanelSnapshot& snapshot);

    std::shared_ptr<PanelReader> reader_;
    Run run_;
    std::function<bool()> allowEmissionOn_;
    std::map<std::string, wxStaticText*> readouts_;
    wxStaticText* identity_ = nullptr;
    std::uint64_t shownRound_ = 0;
    bool controlsFilled_ = false;  // the controls took the module's values once
    std::optional<bool> emission_;
    std::string note_;  // what the last control's statement did, until the next round
    std::uint64_t noteRound_ = 0;
    wxTimer clock_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace valdane::gui
