#pragma once
// Waiting in a test for what another thread does: checked every millisecond, for 20 s at most.
// False when it did not come: the test has failed, not run slowly.
#include <chrono>
#include <thread>

namespace valdane::testing {

template <class F>
bool eventually(F done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace valdane::testing
