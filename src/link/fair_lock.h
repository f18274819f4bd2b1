#pragma once
// The link lock: re-entrant like std::recursive_mutex, and fair. A thread that asks for the link
// while another holds it gets it before any later request, also before the holder's own next
// request: a thread that exchanges back to back (a monitor sampling without pause) cannot keep a
// statement typed at the console waiting by relocking at once, as it could with a plain mutex.
//
// It also counts the exchanges made on the link, so that a wait can be measured in exchanges.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace valdane {

class FairLinkLock {
public:
    FairLinkLock() = default;
    FairLinkLock(const FairLinkLock&) = delete;
    FairLinkLock& operator=(const FairLinkLock&) = delete;

    // Lockable, so std::lock_guard and std::unique_lock work on it. A thread that holds the lock
    // takes it again at once (re-entrant); others queue in the order they asked.
    void lock();
    bool try_lock();
    void unlock();

    // Waits for the lock like lock() and returns true once held, or gives up and returns false as
    // soon as `giveUp()` is true. giveUp is asked when the wait starts, whenever the lock is
    // released and after wake(); it runs with the lock's own mutex held, so it must only read
    // flags, never wait.
    bool lockUnless(const std::function<bool()>& giveUp);
    // Makes the waits of lockUnless ask their giveUp again.
    void wake();

    // Threads waiting for the lock now.
    std::size_t waiting() const;

    // Counts one exchange on the link (the link calls this for every frame it sends).
    void countExchange() noexcept { exchanges_.fetch_add(1, std::memory_order_relaxed); }
    std::uint64_t exchanges() const noexcept { return exchanges_.load(std::memory_order_relaxed); }
    // How many exchanges other threads made while the calling thread last waited for the lock
    // (its last outermost lock; 0 when it did not have to wait).
    static std::uint64_t lastWaitExchanges() noexcept;

private:
    bool acquire(const std::function<bool()>* giveUp);

    mutable std::mutex mutex_;
    std::condition_variable released_;
    std::thread::id owner_{};
    unsigned depth_ = 0;
    std::deque<std::uint64_t> queue_;  // tickets of the waiting threads, oldest first
    std::uint64_t next_ticket_ = 0;
    std::atomic<std::uint64_t> exchanges_{0};
};

}  // namespace valdane
