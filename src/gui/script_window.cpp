#include "gui/script_window.h"

#include <wx/font.h>

#include "gui/post_to_gui.h"

namespace valdane::console {

ScriptWindow::ScriptWindow() : wxFrame(nullptr, wxID_ANY, "Script Output") {
    txt = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxPoint(150, 350), wxSize(680, 200),
                         wxTE_READONLY | wxTE_MULTILINE | wxTE_RICH | wxTE_PROCESS_ENTER);
    txt->SetFont(wxFont(10, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false,
                        "Consolas"));
}

ScriptWindowOutput::ScriptWindowOutput(ScriptWindow* window) : window_(window) {}

template <class Change>
void ScriptWindowOutput::post(Change change) {
    std::lock_guard lock(mutex_);
    if (!window_) return;
    // Runs on the GUI thread, where window_ is only ever changed: the window is there or the
    // output was detached.
    postToGui([self = shared_from_this(), change = std::move(change)] {
        if (self->window_) change(*self->window_);
    });
}

void ScriptWindowOutput::show() {
    post([](ScriptWindow& window) { window.Show(); });
}

void ScriptWindowOutput::append(const std::string& text) {
    post([text](ScriptWindow& window) { window.txt->AppendText(wxString::FromUTF8(text)); });
}

long ScriptWindowOutput::takeLineNumber() {
    std::lock_guard lock(mutex_);
    return window_ ? window_->counter++ : detachedCounter_++;
}

void ScriptWindowOutput::detach() {
    std::lock_guard lock(mutex_);
    if (window_) detachedCounter_ = window_->counter;
    window_ = nullptr;
}

}  // namespace valdane::console
