#pragma once
// Work of the window that runs on a thread of its own (the front panel's readings, the scans of
// the Connect dialog) and that the window can end without waiting for it: a stop request ends
// the job's pauses and its waits on a line at once (through the thread's cancel token), and the
// one who asks waits for the end only as long as it chooses; a job that has not ended by then
// ends by itself later, on state that it shares with nobody but this object.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "base/wait_cancel.h"

namespace valdane {

class BackgroundJob {
public:
    // What the job's body sees of its job.
    class Control {
    public:
        bool stopping() const;
        // Waits `duration`, or less when a stop or a nudge() comes; false when stopping.
        bool pause(std::chrono::milliseconds duration);

    private:
        friend class BackgroundJob;
        mutable std::mutex mutex_;
        std::condition_variable changed_;
        bool stopping_ = false;
        bool nudged_ = false;
        bool ended_ = false;
        WaitCancel token_;
    };

    // Starts `body` on a new thread; the thread's waits watch the job's cancel token.
    explicit BackgroundJob(std::function<void(Control&)> body);
    // Asks the job to stop and waits at most kEndLimit for it.
    ~BackgroundJob();
    BackgroundJob(const BackgroundJob&) = delete;
    BackgroundJob& operator=(const BackgroundJob&) = delete;

    static constexpr std::chrono::milliseconds kEndLimit{2000};

    // Asks the job to stop: pauses and waits on a line end at once. Never waits.
    void requestStop();
    // Waits at most `limit` for the body to return; true when it has.
    bool waitEnded(std::chrono::milliseconds limit);
    bool ended() const;
    // Ends the job's current pause early (it goes on with its work).
    void nudge();

private:
    std::shared_ptr<Control> control_ = std::make_shared<Control>();
    std::thread thread_;
};

}  // namespace valdane
