#pragma once
// A way to end a wait early from another thread: the waits of a thread that runs interruptible
// work (the console's statements) watch a cancel token's descriptor in their poll(), so that an
// interrupt ends them at once instead of when their time-out passes.
//
// One cancel() is taken once: by the wait that it ended, or by whoever else takes it first
// (take()), so that one interrupt ends one piece of work.
#include <atomic>
#include <chrono>
#include <string>

namespace valdane {

class WaitCancel {
public:
    WaitCancel();
    ~WaitCancel();
    WaitCancel(const WaitCancel&) = delete;
    WaitCancel& operator=(const WaitCancel&) = delete;

    // Any thread, and async-signal-safe: marks the token cancelled and wakes the waits on it.
    void cancel() noexcept;
    // True once when a cancel() is pending; takes it (the descriptor stops being readable).
    bool take() noexcept;
    // Forgets a pending cancel() and a posted interrupt.
    void reset() noexcept;

    // The interrupt was taken by whoever raises it in the thread's code (not by a wait): a wait
    // that starts or runs until the code has seen it ends too, so that the code gets to see it.
    void markPosted() noexcept;
    bool posted() const noexcept { return posted_.load(); }
    void clearPosted() noexcept { posted_.store(false); }
    // For a wait whose descriptor became readable: true when it is to end (a pending cancel,
    // taken now, or a posted interrupt); the descriptor is drained.
    bool takeWake() noexcept;
    bool pending() const noexcept { return pending_.load(); }
    // Readable while a cancel() is pending; for poll().
    int fd() const noexcept { return fd_; }

    // Waits until `timeoutMs` passed (false) or the token is cancelled or an interrupt posted
    // (true, taken).
    bool sleepFor(long long timeoutMs) noexcept;

    // The token that the calling thread's waits watch, or nullptr.
    static WaitCancel* current() noexcept;

    // Makes `token` the calling thread's token while it lives.
    class Scope {
    public:
        explicit Scope(WaitCancel* token);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        WaitCancel* previous_;
    };

private:
    void drain() noexcept;

    int fd_ = -1;
    std::atomic<bool> pending_{false};
    std::atomic<bool> posted_{false};
};

// Thrown by a wait that a cancel token ended.
struct WaitCancelled {};

// An interrupt that ended a longer piece of work, with a word on how far it got: the language
// sees it as KeyboardInterrupt with that text.
struct WorkInterrupted : WaitCancelled {
    std::string message;
};

// A fixed pause of the calling thread; its cancel token (if any) ends it early with WaitCancelled.
void pauseFor(std::chrono::milliseconds duration);

}  // namespace valdane
