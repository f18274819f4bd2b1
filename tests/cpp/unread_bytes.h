#pragma once
// Waiting for a reply that came after a read gave up: until at least `count` bytes wait unread on
// the link's port, or a generous bound has passed (false then). The port is looked at with the
// link lock held, as the link itself does.
#include <chrono>
#include <cstddef>
#include <mutex>
#include <thread>

#include "link/itla.h"
#include "link/serial_port.h"

namespace valdane::testing {

inline bool waitForUnreadBytes(ITLA& it, SerialPort* const& port, std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        {
            std::lock_guard hold(it.linkLock());
            if (port && port->bytesWaiting() >= count) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

}  // namespace valdane::testing
