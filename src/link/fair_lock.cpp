/*
 * Implements the fair re-entrant link lock with a ticket queue under one mutex: acquire hands the
 * lock to the oldest ticket once no thread owns it, unlock clears the owner at depth 0 and wakes
 * the queue, and a per-thread counter keeps the exchanges seen during the last wait.
 */
#include "link/fair_lock.h"

#include <algorithm>

namespace valdane {

namespace {
thread_local std::uint64_t last_wait_exchanges = 0;
}

std::uint64_t FairLinkLock::lastWaitExchanges() noexcept { return last_wait_exchanges; }

bool FairLinkLock::acquire(const std::function<bool()>* giveUp) {
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock guard(mutex_);
    if (owner_ == self) {
        // A nested lock leaves the thread's last wait count as its outermost lock set it.
        ++depth_;
        return true;
    }
    // A free lock is taken at once only when nobody waits; otherwise even a free lock goes to the
    // head of the queue.
    if (owner_ == std::thread::id{} && queue_.empty()) {
        owner_ = self;
        depth_ = 1;
        last_wait_exchanges = 0;
        return true;
    }
    if (giveUp && (*giveUp)()) return false;
    const std::uint64_t ticket = next_ticket_++;
    queue_.push_back(ticket);
    // With seen at 100 and the lock taken when the count is 112, lastWaitExchanges gives 12.
    const std::uint64_t seen = exchanges();
    for (;;) {
        if (owner_ == std::thread::id{} && queue_.front() == ticket) {
            queue_.pop_front();
            owner_ = self;
            depth_ = 1;
            last_wait_exchanges = exchanges() - seen;
            return true;
        }
        if (giveUp && (*giveUp)()) {
            queue_.erase(std::find(queue_.begin(), queue_.end(), ticket));
            // The next in line may be free to go now.
            released_.notify_all();
            return false;
        }
        // notify_all wakes every waiter, and each checks again whether its ticket is at the front
        // and whether to give up.
        released_.wait(guard);
    }
}

void FairLinkLock::lock() { acquire(nullptr); }

bool FairLinkLock::lockUnless(const std::function<bool()>& giveUp) { return acquire(&giveUp); }

bool FairLinkLock::try_lock() {
    const std::thread::id self = std::this_thread::get_id();
    std::lock_guard guard(mutex_);
    if (owner_ == self) {
        ++depth_;
        return true;
    }
    // Free and nobody queued: a try never overtakes a waiting thread.
    if (owner_ != std::thread::id{} || !queue_.empty()) return false;
    owner_ = self;
    depth_ = 1;
    return true;
}

void FairLinkLock::unlock() {
    std::lock_guard guard(mutex_);
    if (--depth_ > 0) return;
    owner_ = std::thread::id{};
    if (!queue_.empty()) released_.notify_all();
}

void FairLinkLock::wake() {
    std::lock_guard guard(mutex_);
    released_.notify_all();
}

std::size_t FairLinkLock::waiting() const {
    std::lock_guard guard(mutex_);
    return queue_.size();
}

}  // namespace valdane
