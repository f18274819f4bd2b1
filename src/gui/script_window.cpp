/*
 * Shows script output in a top-level frame, fed from the script thread through ScriptWindowOutput.
 * append() adds text to pending_ under the mutex, waits while kQueueLimit bytes already wait, and
 * has at most one flushPosted() queued on the GUI thread. flushPosted() calls flush() at once, or
 * starts the window's frame timer when the last flush was under kFramePeriod ago. flush() hands
 * the pending text to appendText(), which trims the control to kScrollbackLines. detach() cuts the
 * window off, and later changes then do nothing.
 */
#include "gui/script_window.h"

#include <algorithm>

#include <wx/display.h>
#include <wx/font.h>

#include "base/wait_cancel.h"
#include "gui/post_to_gui.h"
#include "gui/program_icon.h"
#include "gui/toolkit_window.h"

namespace valdane::gui {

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
        // GetFromWindow gives wxNOT_FOUND for a window on no display. In that case, or when the
        // window's rectangle leaves the client area, the window is placed again.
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
    // Take gap 8, an area spanning 0 to 1919 and a window 720 wide. A main window spanning 700 to
    // 1499 gives x 1508, which overruns the area. The left side gives 700-8-720 = -28, which is
    // also outside, so x becomes 1200.
    if (x + size.x > area.GetRight() + 1) x = main.GetLeft() - gap - size.x;
    if (x < area.GetLeft()) x = area.GetRight() + 1 - size.x;
    // The top is aligned with the main window's and clamped so that the whole height stays in the
    // area; size has already been shrunk to fit.
    const int y = std::clamp(main.GetTop(), area.GetTop(), area.GetBottom() + 1 - size.y);
    SetSize(wxRect(wxPoint(x, y), size));
}

void ScriptWindow::appendText(const std::string& text) {
    std::string_view shown = text;
    const long added = static_cast<long>(std::count(text.begin(), text.end(), '\n'));
    if (added > kScrollbackLines) {
        // Everything shown before would be trimmed: only the last lines of the text are shown.
        std::size_t at = text.size();
        // Walks back over kScrollbackLines+1 line ends. shown then starts after the oldest of them
        // and holds the last 10,000 line ends plus any unfinished tail.
        for (long seen = 0; seen <= kScrollbackLines && at > 0;) {
            at = text.rfind('\n', at - 1);
            if (at == std::string::npos) break;
            ++seen;
        }
        if (at != std::string::npos) shown = shown.substr(at + 1);
        txt->Clear();
        lines_ = static_cast<long>(std::count(shown.begin(), shown.end(), '\n'));
    } else {
        lines_ += added;
    }
    txt->AppendText(wxString::FromUTF8(shown.data(), shown.size()));
    // Trimming waits for a tenth more lines, so Remove is not called on every append. At 11,001
    // lines it drops 1,001, which leaves 10,000.
    if (lines_ > kScrollbackLines + kScrollbackLines / 10) {
        const long drop = lines_ - kScrollbackLines;
        txt->Remove(0, txt->XYToPosition(0, drop));
        lines_ -= drop;
    }
}

void ScriptWindow::clearText() {
    txt->Clear();
    lines_ = 0;
}

ScriptWindowOutput::ScriptWindowOutput(ScriptWindow* window) : window_(window) {
    window_->frame.Bind(wxEVT_TIMER, [self = this](wxTimerEvent&) { self->flush(); });
}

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
    if (text.empty()) return;
    std::unique_lock lock(mutex_);
    // Back-pressure: wait while as much waits as the window takes at once. The wait ends when
    // the window has taken it, when the window goes, or when this thread is interrupted (then
    // the text is dropped).
    WaitCancel* token = WaitCancel::current();
    while (window_ && pending_.size() >= kQueueLimit) {
        // This is checked between waits of at most 20 ms, so an interrupt is noticed within about
        // that time.
        if (token && (token->pending() || token->posted())) return;
        room_.wait_for(lock, std::chrono::milliseconds(20));
    }
    if (!window_) return;
    pending_ += text;
    // flushPosted_ stays true until flush() runs, so a burst of appends queues only one flush on
    // the GUI thread.
    if (!flushPosted_) {
        flushPosted_ = true;
        postToGui([self = shared_from_this()] { self->flushPosted(); });
    }
}

void ScriptWindowOutput::flushPosted() {
    std::chrono::milliseconds wait{0};
    {
        std::lock_guard lock(mutex_);
        if (!window_) return;
        const auto since = std::chrono::steady_clock::now() - lastFlush_;
        // For example, 10 ms after the last flush the wait is 15 ms. A timer that already runs is
        // left alone, since its tick flushes everything.
        if (since < kFramePeriod) wait = std::chrono::ceil<std::chrono::milliseconds>(kFramePeriod - since);
        if (wait.count() > 0) {
            if (!window_->frame.IsRunning()) window_->frame.StartOnce(static_cast<int>(std::max<long long>(1, wait.count())));
            return;
        }
    }
    flush();
}

void ScriptWindowOutput::flush() {
    std::string text;
    ScriptWindow* window = nullptr;
    {
        std::lock_guard lock(mutex_);
        flushPosted_ = false;
        text.swap(pending_);
        window = window_;
    }
    // Blocked writers are woken after the lock is released. appendText runs outside the lock, so
    // writers can refill pending_ in the meantime.
    room_.notify_all();
    if (window && !text.empty()) window->appendText(text);
    std::lock_guard lock(mutex_);
    lastFlush_ = std::chrono::steady_clock::now();
}

std::size_t ScriptWindowOutput::queuedBytes() {
    std::lock_guard lock(mutex_);
    return pending_.size();
}

long ScriptWindowOutput::takeLineNumber() {
    std::lock_guard lock(mutex_);
    // After detach(), numbering goes on from where the window's counter stopped.
    return window_ ? window_->counter++ : detachedCounter_++;
}

void ScriptWindowOutput::detach() {
    {
        std::lock_guard lock(mutex_);
        if (window_) {
            detachedCounter_ = window_->counter;
            // Stopping the frame timer keeps a queued tick from flushing. Clearing pending_ and
            // notifying lets blocked writers see the null window_ and return.
            window_->frame.Stop();
        }
        window_ = nullptr;
        pending_.clear();
    }
    room_.notify_all();
}

}  // namespace valdane::gui
