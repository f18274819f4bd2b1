/*
 * Each token owns one non-blocking eventfd whose readability wakes a poll(); cancel() and
 * markPosted() set their flag before writing to it, so a woken wait always finds the flag set
 * after draining. A thread-local pointer, set by Scope and restored when it ends, tells pauseFor
 * which token to watch; without one it simply sleeps.
 */
#include "base/wait_cancel.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <thread>

namespace valdane {

namespace {
thread_local WaitCancel* currentToken = nullptr;
}

WaitCancel::WaitCancel() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    if (fd_ < 0) throw std::runtime_error("cannot create an event descriptor");
}

WaitCancel::~WaitCancel() { ::close(fd_); }

void WaitCancel::cancel() noexcept {
    pending_.store(true);
    const std::uint64_t one = 1;
    // Only fails when the counter is full, and then the descriptor is readable anyway.
    [[maybe_unused]] const ssize_t n = ::write(fd_, &one, sizeof one);
}

bool WaitCancel::take() noexcept {
    // exchange reads and clears the flag in one step, so only one caller takes a given cancel.
    if (!pending_.exchange(false)) return false;
    drain();
    return true;
}

void WaitCancel::reset() noexcept {
    pending_.store(false);
    posted_.store(false);
    drain();
}

void WaitCancel::markPosted() noexcept {
    posted_.store(true);
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(fd_, &one, sizeof one);
}

bool WaitCancel::takeWake() noexcept {
    drain();
    // A posted interrupt is not cleared here, so every wait keeps ending until clearPosted() or
    // reset().
    const bool cancelled = pending_.exchange(false);
    return cancelled || posted_.load();
}

void WaitCancel::drain() noexcept {
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = ::read(fd_, &count, sizeof count);
}

bool WaitCancel::sleepFor(long long timeoutMs) noexcept {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Rounding up stops the poll from ending a fraction of a millisecond early; EINTR or a
        // wake that takeWake rejects loops back with the time that is left.
        const long long left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p{fd_, POLLIN, 0};
        const int r = ::poll(&p, 1, left > 0x7fffffff ? 0x7fffffff : static_cast<int>(left));
        if (r > 0 && takeWake()) return true;
        if (r < 0 && errno != EINTR) return false;
    }
}

WaitCancel* WaitCancel::current() noexcept { return currentToken; }

void pauseFor(std::chrono::milliseconds duration) {
    if (WaitCancel* token = WaitCancel::current()) {
        if (token->sleepFor(duration.count())) throw WaitCancelled{};
        return;
    }
    std::this_thread::sleep_for(duration);
}

WaitCancel::Scope::Scope(WaitCancel* token) : previous_(currentToken) { currentToken = token; }

WaitCancel::Scope::~Scope() { currentToken = previous_; }

}  // namespace valdane
