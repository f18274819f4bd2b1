/*
 * Builds the front panel's widgets once and then, four times a second on a timer, copies the
 * reader's newest snapshot into them. Each update sets the status line and enables the controls
 * while connected; readouts, lights, identity and the emission button are redrawn only when the
 * snapshot's round count has moved. The controls turn their values into console statements through
 * run_, and a statement's end asks the reader to read again at once. A note about a refused
 * statement replaces the status line until the reader has gone two rounds past the one it was set
 * in. The spinners take the module's values at the first fresh round and are left to the user
 * after that.
 */
#include "gui/panel/front_panel.h"

#include <cmath>
#include <cstdio>

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "gui/panel/flag_lights.h"
#include "prompt/panel_statements.h"
#include "tools/quantities.h"

namespace valdane::gui {

namespace {

// The readouts in the order shown, with the words beside them.
struct ReadoutRow {
    const char* name;
    const char* label;
};
// name is the quantity name: the key of readouts_ and of the snapshot's values, except that
// "emission" is read from the snapshot's own emission field.
constexpr ReadoutRow kReadouts[] = {
    {"oop", "Output power"}, {"pwr", "Power set point"}, {"lf", "Frequency"},     {"channel", "Channel"},
    {"ftf", "Fine tune"},    {"ctemp", "Laser temp."},   {"emission", "Emission"},
};

// A reading as the quantity table has it: the module's resolution and its unit.
std::string formatted(const std::string& name, const std::optional<double>& value) {
    // An absent reading shows as a dash rather than a number.
    if (!value) return "\u2014";
    const Quantity* q = findQuantity(name);
    // A name missing from the quantity table shows two decimals and no unit, e.g. 3.14159 shows
    // "3.14".
    const int decimals = q ? q->decimals : 2;
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, *value);
    std::string shown = text;
    // An empty unit adds nothing, so no trailing space is left.
    if (q && *q->unit) shown += std::string(" ") + q->unit;
    return shown;
}

}  // namespace

// Lays out the status line, Module, Readings, Status and Controls top to bottom in a vertically
// scrolling window, binds the controls, then starts the 250 ms clock and runs one update at once
// so the first view does not wait a quarter second.
FrontPanel::FrontPanel(wxWindow* parent, std::shared_ptr<PanelReader> reader, Run run,
                       std::function<bool()> allowEmissionOn)
    : wxScrolledWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxVSCROLL),
      reader_(std::move(reader)),
      run_(std::move(run)),
      allowEmissionOn_(std::move(allowEmissionOn)) {
    SetName("front panel");
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    // wxST_NO_AUTORESIZE keeps a long status from resizing the label; wxEXPAND spans it across the
    // panel instead.
    status = new wxStaticText(this, wxID_ANY, "Not connected", wxDefaultPosition, wxDefaultSize, wxST_NO_AUTORESIZE);
    sizer->Add(status, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, FromDIP(4));

    auto* module = new wxStaticBoxSizer(wxVERTICAL, this, "Module");
    identity_ = new wxStaticText(module->GetStaticBox(), wxID_ANY, "\u2014");
    module->Add(identity_, 0, wxEXPAND | wxALL, FromDIP(2));
    sizer->Add(module, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, FromDIP(4));

    auto* readings = new wxStaticBoxSizer(wxVERTICAL, this, "Readings");
    // Two columns, label then value, with no row gap; column 1 grows so the values take the spare
    // width.
    auto* grid = new wxFlexGridSizer(2, 0, FromDIP(8));
    grid->AddGrowableCol(1);
    for (const ReadoutRow& row : kReadouts) {
        grid->Add(new wxStaticText(readings->GetStaticBox(), wxID_ANY, row.label));
        auto* value = new wxStaticText(readings->GetStaticBox(), wxID_ANY, "\u2014");
        value->SetName(row.name);
        // readouts_ is what update() and readoutText() look up by quantity name; SetName lets the
        // value label be found by the same name.
        readouts_[row.name] = value;
        grid->Add(value, 1, wxEXPAND);
    }
    readings->Add(grid, 0, wxEXPAND | wxALL, FromDIP(2));
    sizer->Add(readings, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, FromDIP(4));

    // One row of lights each: the fatal conditions, the warnings, the output disabled and the
    // latched events of the link.
    auto* flags = new wxStaticBoxSizer(wxVERTICAL, this, "Status");
    auto* lightRows = new wxBoxSizer(wxVERTICAL);
    // Each pass walks the whole table and keeps the entries of one row, so a row's lights keep the
    // table's order; an entry with a row outside 0 to 2 gets no light.
    for (int row = 0; row < 3; ++row) {
        auto* line = new wxBoxSizer(wxHORIZONTAL);
        for (const FlagLightEntry& entry : flagLightTable()) {
            if (entry.row != row) continue;
            auto* light = new FlagLight(flags->GetStaticBox(), entry);
            // lights holds every light, row by row, for update() to walk.
            lights.push_back(light);
            line->Add(light, 0, wxRIGHT, FromDIP(2));
        }
        lightRows->Add(line, 0, wxBOTTOM, FromDIP(1));
    }
    flags->Add(lightRows, 0, wxEXPAND | wxALL, FromDIP(2));
    sizer->Add(flags, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, FromDIP(4));

    auto* controls = new wxStaticBoxSizer(wxVERTICAL, this, "Controls");
    wxWindow* box = controls->GetStaticBox();
    auto* rows = new wxFlexGridSizer(2, FromDIP(2), FromDIP(4));
    rows->AddGrowableCol(0);
    channel = new wxSpinCtrl(box, wxID_ANY, "1", wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS | wxTE_PROCESS_ENTER,
                             0, 65535, 1);
    channelButton = new wxButton(box, wxID_ANY, "&Channel");
    power = new wxSpinCtrlDouble(box, wxID_ANY, "10.00", wxDefaultPosition, wxDefaultSize,
                                 wxSP_ARROW_KEYS | wxTE_PROCESS_ENTER, -30.0, 40.0, 10.0, 0.01);
    power->SetDigits(2);
    powerButton = new wxButton(box, wxID_ANY, "&Power (dBm)");
    fineTune = new wxSpinCtrl(box, wxID_ANY, "0", wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS | wxTE_PROCESS_ENTER,
                              -32768, 32767, 0);
    fineTuneButton = new wxButton(box, wxID_ANY, "&Fine tune (MHz)");
    // Each control sits beside its button; column 0 grows, so the controls take the width.
    for (auto [control, button] : {std::pair<wxWindow*, wxButton*>{channel, channelButton},
                                   {power, powerButton},
                                   {fineTune, fineTuneButton}}) {
        rows->Add(control, 1, wxEXPAND);
        rows->Add(button, 0, wxEXPAND);
    }
    controls->Add(rows, 0, wxEXPAND | wxALL, FromDIP(2));
    emissionButton = new wxButton(box, wxID_ANY, "&Emission on");
    controls->Add(emissionButton, 0, wxEXPAND | wxALL, FromDIP(2));
    sizer->Add(controls, 0, wxEXPAND | wxALL, FromDIP(4));

    SetSizer(sizer);
    // Scrolls vertically in 10 DIP steps; FitInside sets the virtual size from the sizer, so a
    // scroll bar appears when the window is shorter than the content.
    SetScrollRate(0, FromDIP(10));
    FitInside();

    channelButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { setChannel(); });
    powerButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { setPower(); });
    fineTuneButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { setFineTune(); });
    emissionButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { toggleEmission(); });
    // wxTE_PROCESS_ENTER above makes Enter in a spinner send this event, so it does what the
    // spinner's button does.
    channel->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { setChannel(); });
    power->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { setPower(); });
    fineTune->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { setFineTune(); });

    clock_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { update(); });
    clock_.Start(250);
    update();
}

void FrontPanel::runStatement(const std::string& statement) {
    // If the end comes after the panel is gone, alive_ has died with it and the weak pointer no
    // longer locks; the reader is held by its own shared copy, not through the panel.
    const bool taken = run_(statement, [alive = std::weak_ptr<int>(alive_), reader = reader_](const std::string&) {
        // Read again at once, so that the readouts show what the statement did.
        if (alive.lock()) reader->refresh();
    });
    // A refused statement puts the note on the status line; an accepted one clears any old note.
    // noteRound_ marks the round: set at round 7, the note still shows at round 8 and is cleared
    // at round 9.
    note_ = taken ? "" : "The console has a line half typed: finish or clear it first.";
    noteRound_ = reader_->snapshot().rounds;
    // Shows the note now, without waiting for the clock.
    update();
}

void FrontPanel::setChannel() { runStatement(prompt::channelStatement(channel->GetValue())); }
void FrontPanel::setPower() { runStatement(prompt::powerStatement(power->GetValue())); }
void FrontPanel::setFineTune() { runStatement(prompt::fineTuneStatement(fineTune->GetValue())); }

void FrontPanel::toggleEmission() {
    // An unknown emission state counts as off, so the button then asks for on.
    const bool on = !emission_.value_or(false);
    // Only turning on is gated, and only when a callback was given; a refusal sends nothing.
    if (on && allowEmissionOn_ && !allowEmissionOn_()) return;
    runStatement(prompt::emissionStatement(on));
}

void FrontPanel::showStatus(const PanelSnapshot& s) {
    // Precedence: the note, then waiting, not connected, not answering, and only then the link's
    // own description.
    std::string text;
    if (!note_.empty()) {
        text = note_;
    } else if (s.waiting) {
        text = "Waiting for the link: " + s.waitingFor + " holds it\u2026";
    } else if (!s.connected) {
        text = s.problem.empty() ? "Not connected: use Tools, Connect\u2026" : s.problem;
    } else if (!s.answering) {
        text = "The module does not answer (" + s.problem + ")";
    } else {
        text = s.link;
    }
    // Setting only on change spares setting the same label and tooltip four times a second.
    if (status->GetLabel().utf8_string() != text) {
        status->SetLabel(wxString::FromUTF8(text));
        status->SetToolTip(wxString::FromUTF8(text));
    }
}

void FrontPanel::update() {
    const PanelSnapshot s = reader_->snapshot();
    // Expires the note once the reader is two rounds past it.
    if (!note_.empty() && s.rounds > noteRound_ + 1) note_.clear();
    showStatus(s);
    // The controls follow connected alone, so they stay usable while the module does not answer.
    const bool usable = s.connected;
    for (wxWindow* control : std::initializer_list<wxWindow*>{channel, power, fineTune, channelButton, powerButton,
                                                              fineTuneButton, emissionButton})
        control->Enable(usable);
    // Everything below depends only on the snapshot, so it runs once per reader round; while
    // rounds is still 0 it never runs and the readouts keep their dashes.
    if (s.rounds == shownRound_) return;
    shownRound_ = s.rounds;

    const bool fresh = s.connected && s.answering;
    for (const ReadoutRow& row : kReadouts) {
        std::string text;
        if (!s.connected) {
            text = "\u2014";
        } else if (!s.answering) {
            text = "no reply";
        } else if (std::string(row.name) == "emission") {
            text = s.emission ? (*s.emission ? "on" : "off") : "\u2014";
        } else {
            const auto found = s.values.find(row.name);
            text = formatted(row.name, found == s.values.end() ? std::nullopt : found->second);
        }
        wxStaticText* label = readouts_[row.name];
        if (label->GetLabel().utf8_string() != text) label->SetLabel(wxString::FromUTF8(text));
    }
    // Unknown without a value or without a fresh reading; On when the condition's value is
    // nonzero; otherwise Latched when the latch is nonzero and Off when it is zero or absent.
    // Column 0 with latch 1 gives Latched.
    for (FlagLight* light : lights) {
        const auto value = [&](const char* column) -> std::optional<double> {
            // A null column (an entry without latch) and a stale reading both give no value.
            if (!column || !fresh) return std::nullopt;
            const auto found = s.values.find(column);
            return found == s.values.end() ? std::nullopt : found->second;
        };
        const std::optional<double> on = value(light->entry().column);
        const std::optional<double> latched = value(light->entry().latch);
        if (!on) {
            light->setState(FlagLight::State::Unknown);
        } else if (*on != 0) {
            light->setState(FlagLight::State::On);
        } else {
            light->setState(latched && *latched != 0 ? FlagLight::State::Latched : FlagLight::State::Off);
        }
    }
    std::string identity = "\u2014";
    std::string identityTip;
    // Shown when any one part is known; the others leave blank gaps between the double spaces.
    if (s.connected && (!s.serialNumber.empty() || !s.model.empty() || !s.firmware.empty())) {
        identity = s.model + "  " + s.serialNumber + "  " + s.firmware;
        identityTip = "Model " + s.model + ", serial number " + s.serialNumber + ", firmware " + s.firmware;
    }
    if (identity_->GetLabel().utf8_string() != identity) {
        identity_->SetLabel(wxString::FromUTF8(identity));
        identity_->SetToolTip(wxString::FromUTF8(identityTip));
        // The identity line can change the content's width, so the virtual size and layout are
        // redone only then.
        FitInside();
        Layout();
    }
    // emission_ is what toggleEmission() reads: unknown unless the reading is fresh.
    emission_ = fresh ? s.emission : std::nullopt;
    emissionButton->SetLabel(emission_.value_or(false) ? "&Emission off" : "&Emission on");
    // The controls start from the module's values, once; then they keep what the user set.
    if (fresh && !controlsFilled_) {
        const auto number = [&](const char* name) {
            const auto found = s.values.find(name);
            return found == s.values.end() ? std::nullopt : found->second;
        };
        if (auto v = number("channel")) channel->SetValue(static_cast<int>(std::lround(*v)));
        if (auto v = number("pwr")) power->SetValue(*v);
        if (auto v = number("ftf")) fineTune->SetValue(static_cast<int>(std::lround(*v)));
        controlsFilled_ = true;
    }
}

std::string FrontPanel::statusText() const { return status->GetLabel().utf8_string(); }

// A name that is not a readout gives an empty string.
std::string FrontPanel::readoutText(const std::string& name) const {
    const auto found = readouts_.find(name);
    return found == readouts_.end() ? std::string() : found->second->GetLabel().utf8_string();
}

std::string FrontPanel::identityText() const { return identity_->GetLabel().utf8_string(); }

}  // namespace valdane::gui
