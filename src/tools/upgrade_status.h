#pragma once
// The progress of a firmware upgrade, handed from the thread that runs it to the window's
// thread without ever waiting for that thread: the newest text is kept, and at most one
// hand-over is on its way at a time. The window also asks it whether an upgrade runs before it
// closes. No window here: the window gives the way to post to its thread and what to show.
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "link/itla.h"

namespace valdane {

class UpgradeStatus : public std::enable_shared_from_this<UpgradeStatus> {
public:
    // Hands `change` to the window's thread to run there; false when it cannot (the window has
    // gone). Must not wait for that thread.
    using Post = std::function<bool(std::function<void()>)>;
    // `show` runs on the window's thread with the newest progress text ("" when the upgrade
    // ended).
    UpgradeStatus(Post post, std::function<void(const std::string&)> show)
        : post_(std::move(post)), show_(std::move(show)) {}

    // For ITLA::setProgressSink; the sink keeps the object alive.
    static ProgressSink sinkFor(const std::shared_ptr<UpgradeStatus>& status);

    // An upgrade has reported progress and not yet its end, and no statement has ended since.
    bool running() const;
    // The newest progress text ("" before the first and once the upgrade has ended).
    std::string text() const;
    // The newest progress report as it came (all zero before the first).
    Progress progress() const;
    // A statement has ended: whatever upgrade it ran is over.
    void statementEnded();
    // The window goes: nothing is shown from now on.
    void detach();

private:
    void report(const Progress& progress);
    void showNewest();

    const Post post_;
    mutable std::mutex mutex_;
    std::function<void(const std::string&)> show_;
    std::string text_;
    Progress progress_;
    bool running_ = false;
    bool posted_ = false;
};

// The version text that a firmware image carries at its start, as the images that the virtual
// module takes do (and the README describes): printable text ended by a zero byte. "" when the
// image starts otherwise. `head` is the image's first bytes (64 are enough).
std::string imageVersionText(const std::string& head);

}  // namespace valdane
