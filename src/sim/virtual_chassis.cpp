/*
 * Runs a ChassisState behind a mutex and a PtyServer. The server thread passes received bytes to
 * state_.consume() under the lock, ignoring the line's rate, while the test-facing methods take
 * the same lock.
 */
#include "sim/virtual_chassis.h"

#include <utility>

namespace valdane::sim {

namespace {
// A line that stops half-way is dropped after this long, so the next one starts clean.
constexpr std::chrono::milliseconds kLineGap{1000};
}  // namespace

// options_ is declared before state_, so state_ is built from the stored copy.
VirtualChassis::VirtualChassis(ChassisOptions options) : options_(std::move(options)), state_(options_) {
    server_ = std::make_unique<PtyServer>(
        "Virtual chassis", kBaud, kLineGap,
        [this](Bytes& pending, unsigned) {
            std::lock_guard lock(mutex_);
            return state_.consume(pending);
        },
        nullptr, options_.unit.pace);
}

VirtualChassis::~VirtualChassis() { server_->stop(); }

void VirtualChassis::injectFault(ChassisFault fault, unsigned lines_before) {
    std::lock_guard lock(mutex_);
    // Pads the queue with None entries: lines_before 2 queues None, None, then the fault, which
    // hits the third frame line.
    for (unsigned i = 0; i < lines_before; ++i) state_.queueFault(ChassisFault::None);
    state_.queueFault(fault);
}

bool VirtualChassis::quiet() const {
    std::lock_guard lock(mutex_);
    return state_.quiet();
}

std::vector<std::string> VirtualChassis::lines() const {
    std::lock_guard lock(mutex_);
    return state_.lines();
}

}  // namespace valdane::sim
