#pragma once
// The progress of a firmware upgrade, handed from the thread that runs it to the GUI thread
// without ever waiting for that thread: the newest text is kept, and at most one hand-over is
// on its way at a time. The window also asks it whether an upgrade runs before it closes.
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "link/itla.h"

namespace valdane::console {

class UpgradeStatus : public std::enable_shared_from_this<UpgradeStatus> {
public:
    // `show` runs on the GUI thread with the newest progress text ("" when the upgrade ended).
    explicit UpgradeStatus(std::function<void(const std::string&)> show) : show_(std::move(show)) {}

    // For ITLA::setProgressSink; the sink keeps the object alive.
    static ProgressSink sinkFor(const std::shared_ptr<UpgradeStatus>& status);

    // An upgrade has reported progress and not yet its end, and no statement has ended since.
    bool running() const;
    // The newest progress text ("" before the first and once the upgrade has ended).
    std::string text() const;
    // A statement has ended: whatever upgrade it ran is over.
    void statementEnded();
    // The window goes: nothing is shown from now on.
    void detach();

private:
    void report(const Progress& progress);
    void showNewest();

    mutable std::mutex mutex_;
    std::function<void(const std::string&)> show_;
    std::string text_;
    bool running_ = false;
    bool posted_ = false;
};

}  // namespace valdane::console
