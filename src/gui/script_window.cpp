#include "gui/script_window.h"

#include <algorithm>

#include <wx/display.h>
#include <wx/font.h>

#include "gui/post_to_gui.h"
#include "gui/program_icon.h"
#include "gui/toolkit_window.h"

namespace valdane::console {

namespace {

// Room for about 90 columns and 25 lines of output.
constexpr int kWidth = 720, kHeight = 460;

}  // namespace

ScriptWindow::ScriptWindow() : wxFrame(nullptr, wxID_ANY, "Script Output") {
    if (const wxIconBundle icons = loadProgramIcon(); icons.IsOk() && !icons.IsEmpty()) {
        SetIcons(icons);
    }
    txt = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                         wxTE_READONLY | wxTE_MULTILINE | wxTE_RICH | wxTE_PROCESS_ENTER);
    txt->SetFont(wxFont(10, wxFONTFAMILY_TELETYPE, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL));
    SetSize(FromDIP(wxSize(kWidth, kHeight)));
}

bool ScriptWindow::Show(bool show) {
    if (show && !IsShown()) {
        const int display = wxDisplay::GetFromWindow(this);
        const bool onScreen = display != wxNOT_FOUND &&
                              wxDisplay(static_cast<unsigned>(display)).GetClientArea().Contains(GetRect());
        if (!placed_ || !onScreen) placeOnMainScreen();
        prepareForFirstShow(*this);
    }
    return wxFrame::Show(show);
}

void ScriptWindow::placeOnMainScreen() {
    placed_ = true;
    const int found = mainWindow ? wxDisplay::GetFromWindow(mainWindow) : wxNOT_FOUND;
    const wxRect area = wxDisplay(found == wxNOT_FOUND ? 0U : static_cast<unsigned>(found)).GetClientArea();
    const wxRect main = mainWindow ? mainWindow->GetRect() : wxRect(area.GetPosition(), wxSize(0, 0));
    const int gap = FromDIP(8);
    wxSize size = FromDIP(wxSize(kWidth, kHeight));
    size.x = std::min(size.x, area.width);
    size.y = std::min(size.y, area.height);
    // Beside the main window where there is room, on its right or else on its left; otherwise
    // at the right edge of the screen, over the main window.
    int x = main.GetRight() + 1 + gap;
    if (x + size.x > area.GetRight() + 1) x = main.GetLeft() - gap - size.x;
    if (x < area.GetLeft()) x = area.GetRight() + 1 - size.x;
    const int y = std::clamp(main.GetTop(), area.GetTop(), area.GetBottom() + 1 - size.y);
    SetSize(wxRect(wxPoint(x, y), size));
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
    // Lines come as a segment prints them: what comes before the window has taken the last
    // batch joins the next one, so that at most one append waits in the GUI thread's queue.
    std::lock_guard lock(mutex_);
    if (!window_) return;
    pending_ += text;
    if (appendPosted_) return;
    appendPosted_ = true;
    postToGui([self = shared_from_this()] {
        std::string batch;
        {
            std::lock_guard taken(self->mutex_);
            batch.swap(self->pending_);
            self->appendPosted_ = false;
        }
        if (self->window_) self->window_->txt->AppendText(wxString::FromUTF8(batch));
    });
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
