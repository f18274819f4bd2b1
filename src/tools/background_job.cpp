/*
 * Runs a body on a thread of its own and lets the owner stop it without waiting for it. The thread
 * holds its own shared_ptr to the Control, which carries the mutex, condition variable, flags and
 * cancel token, so a detached thread still has them after the BackgroundJob is gone. requestStop
 * sets stopping_ and cancels the token, and pause returns early on a stop or a nudge. The thread
 * sets ended_ when the body returns, and waitEnded watches for it.
 */
#include "tools/background_job.h"

namespace valdane {

bool BackgroundJob::Control::stopping() const {
    std::lock_guard guard(mutex_);
    return stopping_;
}

bool BackgroundJob::Control::pause(std::chrono::milliseconds duration) {
    std::unique_lock guard(mutex_);
    changed_.wait_for(guard, duration, [this] { return stopping_ || nudged_; });
    // Cleared so that one nudge ends one pause only.
    nudged_ = false;
    return !stopping_;
}

BackgroundJob::BackgroundJob(std::function<void(Control&)> body) {
    thread_ = std::thread([control = control_, body = std::move(body)] {
        {
            WaitCancel::Scope scope(&control->token_);
            try {
                body(*control);
            } catch (...) {
                // The body reports its own failures; nothing may leave the thread.
            }
        }
        std::lock_guard guard(control->mutex_);
        control->ended_ = true;
        control->changed_.notify_all();
    });
}

BackgroundJob::~BackgroundJob() {
    requestStop();
    if (waitEnded(kEndLimit)) {
        thread_.join();
    } else {
        // It ends by itself, on the control that it holds.
        thread_.detach();
    }
}

void BackgroundJob::requestStop() {
    {
        std::lock_guard guard(control_->mutex_);
        if (control_->stopping_) return;
        control_->stopping_ = true;
        control_->changed_.notify_all();
    }
    control_->token_.cancel();
}

bool BackgroundJob::waitEnded(std::chrono::milliseconds limit) {
    std::unique_lock guard(control_->mutex_);
    return control_->changed_.wait_for(guard, limit, [this] { return control_->ended_; });
}

bool BackgroundJob::ended() const {
    std::lock_guard guard(control_->mutex_);
    return control_->ended_;
}

void BackgroundJob::nudge() {
    std::lock_guard guard(control_->mutex_);
    control_->nudged_ = true;
    control_->changed_.notify_all();
}

}  // namespace valdane
