/*
 * Draws one status flag as a round light with a short label next to it, and holds the table of
 * flags these lights show. Each table entry pairs a live flag column with an optional second
 * column that the tooltips call pale, and gives a label, a fatal switch that picks red or amber,
 * and a tooltip. A FlagLight paints its circle from its State and repaints only when setState
 * changes that state.
 */
#include "gui/panel/flag_lights.h"

#include <wx/dcbuffer.h>
#include <wx/settings.h>

namespace valdane::gui {

// Built once on first call, as a function-local static, so the reference returned stays valid for
// the rest of the program; a null second column means the flag has no pale form.
const std::vector<FlagLightEntry>& flagLightTable() {
    static const std::vector<FlagLightEntry> table{
        {"statusF_FATAL", nullptr, "Fatal", true, 0, "A fatal condition holds now (STATUSF FATAL)."},
        {"statusF_FPWR", "statusF_FPWRL", "Pwr", true, 0,
         "The output power is beyond its fatal threshold (FPWR); pale: it was since the flags were cleared (FPWRL)."},
        {"statusF_FTHERM", "statusF_FTHERML", "Temp", true, 0,
         "The laser temperature is beyond its fatal threshold (FTHERM); pale: it was (FTHERML)."},
        {"statusF_FFREQ", "statusF_FFREQL", "Freq", true, 0,
         "The frequency is beyond its fatal threshold (FFREQ); pale: it was (FFREQL)."},
        {"statusF_FVSF", "statusF_FVSFL", "VSF", true, 0,
         "A fatal condition of the maker's own holds (FVSF); pale: it held (FVSFL)."},
        {"statusF_DIS", nullptr, "Dis", true, 2, "The module's output is disabled (DIS)."},
        {"statusW_ALM", nullptr, "Warning", false, 1, "A warning condition holds now (STATUSW ALM)."},
        {"statusW_WPWR", "statusW_WPWRL", "Pwr", false, 1,
         "The output power is beyond its warning threshold (WPWR); pale: it was (WPWRL)."},
        {"statusW_WTHERM", "statusW_WTHERML", "Temp", false, 1,
         "The laser temperature is beyond its warning threshold (WTHERM); pale: it was (WTHERML)."},
        {"statusW_WFREQ", "statusW_WFREQL", "Freq", false, 1,
         "The frequency is beyond its warning threshold (WFREQ); pale: it was (WFREQL)."},
        {"statusW_WVSF", "statusW_WVSFL", "VSF", false, 1,
         "A warning condition of the maker's own holds (WVSF); pale: it held (WVSFL)."},
        {"statusF_XEL", nullptr, "XE", false, 2, "A command failed to execute since the flags were cleared (XEL)."},
        {"statusF_CEL", nullptr, "CE", false, 2,
         "A frame with a bad checksum reached the module since the flags were cleared (CEL)."},
        {"statusF_MRL", nullptr, "MR", false, 2, "The module restarted since the flags were cleared (MRL)."},
        {"statusF_CRL", nullptr, "CR", false, 2,
         "The module's communication was reset since the flags were cleared (CRL)."},
    };
    return table;
}

FlagLight::FlagLight(wxWindow* parent, const FlagLightEntry& entry)
    : wxWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxFULL_REPAINT_ON_RESIZE), entry_(entry) {
    // wxBG_STYLE_PAINT leaves erasing to paint, which clears with the parent's colour itself, and
    // suits the buffered DC used there.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetToolTip(wxString::FromUTF8(entry.meaning));
    SetName(wxString::FromUTF8(entry.column));
    Bind(wxEVT_PAINT, [this](wxPaintEvent&) { paint(); });
}

void FlagLight::setState(State state) {
    // Setting the state it already shows costs no repaint.
    if (state == state_) return;
    state_ = state;
    Refresh();
}

wxSize FlagLight::DoGetBestSize() const {
    const wxSize text = GetTextExtent(wxString::FromUTF8(entry_.label));
    // Room for a circle about one text line wide plus the text, with 10 DIP of gaps: a 30 by 15
    // label at 1:1 scale asks for 55 by 19.
    return wxSize(text.x + text.y + FromDIP(10), text.y + FromDIP(4));
}

void FlagLight::paint() {
    wxAutoBufferedPaintDC dc(this);
    // The parent's colour is used, so the light blends into the panel behind it.
    dc.SetBackground(wxBrush(GetParent()->GetBackgroundColour()));
    dc.Clear();
    const wxSize size = GetClientSize();
    // The circle fits the height less 4 DIP but is no taller than a character: height 19 with
    // characters 15 high gives 15.
    const int diameter = std::min(size.y - FromDIP(4), GetCharHeight());
    const wxColour bright = entry_.fatal ? wxColour(220, 30, 30) : wxColour(240, 160, 0);
    const wxColour pale = entry_.fatal ? wxColour(240, 170, 170) : wxColour(250, 215, 150);
    // Any state other than On, Latched or Unknown keeps this grey.
    wxColour fill(200, 200, 200);
    if (state_ == State::On) fill = bright;
    if (state_ == State::Latched) fill = pale;
    if (state_ == State::Unknown) fill = wxColour(235, 235, 235);
    dc.SetPen(wxPen(wxColour(110, 110, 110)));
    dc.SetBrush(wxBrush(fill));
    // The circle starts 2 DIP from the left and is centred vertically.
    dc.DrawEllipse(FromDIP(2), (size.y - diameter) / 2, diameter, diameter);
    dc.SetTextForeground(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT));
    dc.SetFont(GetFont());
    const wxString label = wxString::FromUTF8(entry_.label);
    // The text starts 4 DIP after the circle's right edge and is centred vertically like it.
    dc.DrawText(label, diameter + FromDIP(6), (size.y - dc.GetTextExtent(label).y) / 2);
}

}  // namespace valdane::gui
