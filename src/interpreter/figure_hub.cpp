#include "interpreter/figure_hub.h"

#include <algorithm>

namespace valdane::interpreter {

FigureHub& FigureHub::instance() {
    static FigureHub hub;
    return hub;
}

void FigureHub::attach(std::shared_ptr<FigureView> view) {
    std::lock_guard lock(mutex_);
    view_ = std::move(view);
    closed_ = false;
}

void FigureHub::detach() {
    {
        std::lock_guard lock(mutex_);
        view_.reset();
        closed_ = true;
        inputs_.clear();
        frames_.clear();
    }
    wake_.notify_all();
}

bool FigureHub::attached() const {
    std::lock_guard lock(mutex_);
    return view_ != nullptr;
}

std::optional<FigureFrame> FigureHub::takeFrame(int window) {
    std::lock_guard lock(mutex_);
    const auto found = frames_.find(window);
    if (found == frames_.end()) return std::nullopt;
    std::optional<FigureFrame> frame(std::move(found->second));
    frames_.erase(found);
    return frame;
}

void FigureHub::send(FigureInput input) {
    {
        std::lock_guard lock(mutex_);
        if (!view_) return;
        using Kind = FigureInput::Kind;
        if (input.kind == Kind::Draw || input.kind == Kind::Resize || input.kind == Kind::Motion) {
            const auto same = std::find_if(inputs_.begin(), inputs_.end(), [&](const FigureInput& queued) {
                return queued.kind == input.kind && queued.window == input.window;
            });
            if (same != inputs_.end()) {
                *same = std::move(input);
                return;
            }
        }
        if (inputs_.size() >= kMaxQueued && input.kind != Kind::Close) return;
        inputs_.push_back(std::move(input));
    }
    wake_.notify_one();
}

int FigureHub::open(FigureChange opening) {
    std::unique_lock lock(mutex_);
    if (!view_) return 0;
    opening.kind = FigureChange::Kind::Open;
    opening.window = nextWindow_++;
    const int window = opening.window;
    postLocked(std::move(opening), lock);
    return window;
}

void FigureHub::change(FigureChange change) {
    std::unique_lock lock(mutex_);
    if (change.kind == FigureChange::Kind::Close) {
        frames_.erase(change.window);
        presented_.erase(change.window);
        // Input of a window that is gone is of no use to anyone.
        std::erase_if(inputs_, [&](const FigureInput& queued) { return queued.window == change.window; });
    }
    postLocked(std::move(change), lock);
}

void FigureHub::present(int window, FigureFrame frame) {
    std::unique_lock lock(mutex_);
    if (!view_) return;
    ++presented_[window];
    // The GUI thread is told once per frame it has not taken yet: a newer frame replaces the
    // waiting one, so a slow window shows the latest state instead of falling behind.
    const bool waiting = frames_.count(window) != 0;
    frames_[window] = std::move(frame);
    if (waiting) return;
    FigureChange change;
    change.kind = FigureChange::Kind::Frame;
    change.window = window;
    postLocked(std::move(change), lock);
}

long FigureHub::framesPresented(int window) const {
    std::lock_guard lock(mutex_);
    const auto found = presented_.find(window);
    return found == presented_.end() ? 0 : found->second;
}

FigureHub::Wait FigureHub::nextInput(std::chrono::milliseconds timeout, FigureInput& input) {
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, timeout, [this] { return closed_ || !inputs_.empty(); });
    if (closed_) return Wait::Closed;
    if (inputs_.empty()) return Wait::TimedOut;
    input = std::move(inputs_.front());
    inputs_.pop_front();
    return Wait::Input;
}

void FigureHub::postLocked(FigureChange change, std::unique_lock<std::mutex>& lock) {
    std::shared_ptr<FigureView> view = view_;
    lock.unlock();
    // The view only queues the change for the GUI thread; it is called outside the hub's lock all
    // the same, so that it may ask the hub anything.
    if (view) view->post(std::move(change));
}

}  // namespace valdane::interpreter
