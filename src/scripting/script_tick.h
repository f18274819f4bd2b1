#pragma once
// The script tick: a background thread that runs one tick, waits a period after the tick has
// ended, runs the next, and so on, so that ticks never overlap. The first tick comes one period
// after start(). Plain C++ (the waits are condition-variable waits, no busy-waiting).
//
// The thread does not keep the program alive: stop() ends it at the next wait, and when a tick
// is still running after stop()'s grace time, the thread is left to the end of the process
// (the program then ends without waiting for it).
#include <chrono>
#include <functional>
#include <memory>

namespace valdane::scripting {

class ScriptTick {
public:
    ScriptTick(std::function<void()> tick, std::chrono::milliseconds period);
    // stop() with a short grace time.
    ~ScriptTick();
    ScriptTick(const ScriptTick&) = delete;
    ScriptTick& operator=(const ScriptTick&) = delete;

    // Arms the first tick. Once only.
    void start();

    // Ends the thread: at once when it waits; when a tick runs, waits up to `grace` for it to
    // end. Returns false when the tick still runs (the thread is abandoned).
    bool stop(std::chrono::milliseconds grace);

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

}  // namespace valdane::scripting
