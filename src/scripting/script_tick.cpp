/*
 * Runs a callback on a background thread, once per period, with each wait starting after the
 * previous call returns. All the thread's state sits in a Shared object that both the object and
 * the thread hold through a shared_ptr. As a result, a thread that stop() detaches still works on
 * live data after the ScriptTick is destroyed. start() launches the loop, and stop() sets a flag
 * under the mutex and waits on the same condition variable for the thread to report it has ended.
 */
#include "scripting/script_tick.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace valdane::scripting {

// What the thread uses lives here, so that an abandoned thread never uses a freed object.
struct ScriptTick::Shared {
    std::function<void()> tick;
    std::chrono::milliseconds period;
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    bool ended = false;
    std::thread thread;
};

ScriptTick::ScriptTick(std::function<void()> tick, std::chrono::milliseconds period)
    : shared_(std::make_shared<Shared>()) {
    shared_->tick = std::move(tick);
    shared_->period = period;
}

ScriptTick::~ScriptTick() { stop(std::chrono::milliseconds(200)); }

void ScriptTick::start() {
    // Once the thread has been joined or detached, this check passes again. A new thread started
    // then ends at its first wait, because stopping stays true.
    if (shared_->thread.joinable()) return;
    shared_->thread = std::thread([shared = shared_] {
        std::unique_lock lock(shared->mutex);
        for (;;) {
            // The wait returns true only when stopping is set, either on entry or while waiting. A
            // timeout means it is time to run the tick.
            if (shared->wake.wait_for(lock, shared->period, [&] { return shared->stopping; })) break;
            // The callback runs with the mutex released, so stop() can set the flag during a long
            // tick.
            lock.unlock();
            shared->tick();
            lock.lock();
        }
        shared->ended = true;
        shared->wake.notify_all();
    });
}

bool ScriptTick::stop(std::chrono::milliseconds grace) {
    if (!shared_->thread.joinable()) return true;
    std::unique_lock lock(shared_->mutex);
    shared_->stopping = true;
    shared_->wake.notify_all();
    // Waits up to grace for the flag the thread sets as it leaves its loop.
    const bool ended = shared_->wake.wait_for(lock, grace, [&] { return shared_->ended; });
    lock.unlock();
    if (ended) {
        shared_->thread.join();
    } else {
        // The thread keeps its own shared_ptr, so detaching leaves Shared alive for it.
        shared_->thread.detach();
    }
    return ended;
}

}  // namespace valdane::scripting
