#pragma once
// The front panel's status lights: one per condition of the fatal and warning status registers
// (red and amber) and per latched event of the link, each with a tooltip that says what it means.
// A condition's light is bright while the condition holds and pale when only its latch says
// that it held since the flags were last cleared.
#include <string>
#include <vector>

#include <wx/window.h>

namespace valdane::gui {

struct FlagLightEntry {
    const char* column;  // the quantity column that lights it ("statusF_FPWR")
    const char* latch;   // the column of its latch, or nullptr
    const char* label;
    bool fatal;          // red; amber otherwise
    int row;             // 0: fatal conditions, 1: warnings, 2: disabled and the latched events of the link
    const char* meaning; // the tooltip
};

// The lights in the order shown.
const std::vector<FlagLightEntry>& flagLightTable();

class FlagLight : public wxWindow {
public:
    enum class State { Unknown, Off, Latched, On };
    FlagLight(wxWindow* parent, const FlagLightEntry& entry);

    void setState(State state);
    State state() const { return state_; }
    const FlagLightEntry& entry() const { return entry_; }
    bool AcceptsFocus() const override { return false; }

private:
    void paint();
    wxSize DoGetBestSize() const override;

    const FlagLightEntry& entry_;
    State state_ = State::Unknown;
};

}  // namespace valdane::gui
