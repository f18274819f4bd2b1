/*
 * Passes firmware-upgrade progress from the upgrade's thread to the window's thread. report stores
 * the newest report under the lock and posts showNewest only when none is pending. showNewest
 * shows whatever text is newest by the time it runs, so reports that arrive in between merge into
 * one display.
 */
#include "tools/upgrade_status.h"

#include "commands/firmware_upgrade.h"

namespace valdane {

ProgressSink UpgradeStatus::sinkFor(const std::shared_ptr<UpgradeStatus>& status) {
    return [status](const Progress& progress) { status->report(progress); };
}

void UpgradeStatus::report(const Progress& progress) {
    std::lock_guard lock(mutex_);
    // An upgrade that has ended, whichever way, leaves no progress on show.
    progress_ = progress;
    text_ = progress.finished ? std::string() : describeProgress(progress);
    // An unfinished report with done equal to total already counts as not running.
    running_ = !progress.finished && progress.done < progress.total;
    if (posted_ || !show_) return;
    // Called on the upgrade's thread with the link lock held: hand over, never wait.
    posted_ = post_([self = shared_from_this()] { self->showNewest(); });
}

void UpgradeStatus::showNewest() {
    std::function<void(const std::string&)> show;
    std::string text;
    {
        std::lock_guard lock(mutex_);
        posted_ = false;
        show = show_;
        text = text_;
    }
    // show runs outside the lock, so report never waits for the window.
    if (show) show(text);
}

bool UpgradeStatus::running() const {
    std::lock_guard lock(mutex_);
    return running_;
}

std::string UpgradeStatus::text() const {
    std::lock_guard lock(mutex_);
    return text_;
}

Progress UpgradeStatus::progress() const {
    std::lock_guard lock(mutex_);
    return progress_;
}

void UpgradeStatus::statementEnded() {
    std::lock_guard lock(mutex_);
    running_ = false;
}

void UpgradeStatus::detach() {
    std::lock_guard lock(mutex_);
    show_ = nullptr;
}

std::string imageVersionText(const std::string& head) {
    const std::size_t end = head.find('\0');
    // Nothing is returned for a head with no zero byte, an empty text or one longer than 40
    // characters.
    if (end == std::string::npos || end == 0 || end > 40) return {};
    for (std::size_t i = 0; i < end; ++i) {
        const auto c = static_cast<unsigned char>(head[i]);
        if (c < 0x20 || c > 0x7e) return {};
    }
    return head.substr(0, end);
}

}  // namespace valdane
