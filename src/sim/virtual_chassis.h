#pragma once
// A virtual chassis controller on a pseudo-terminal at 115200 baud, with laser units in slots 1 to
// 4 of chassis 1, device 1: open devicePath() like a serial port, send "pass <password>;" and then
// "byp" frame lines. A server thread answers each line.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sim/chassis_state.h"
#include "sim/pty_server.h"

namespace valdane::sim {

class VirtualChassis {
public:
    static constexpr unsigned kBaud = 115200;

    // SerialError when no pseudo-terminal can be had.
    explicit VirtualChassis(ChassisOptions options = {});
    ~VirtualChassis();
    VirtualChassis(const VirtualChassis&) = delete;
    VirtualChassis& operator=(const VirtualChassis&) = delete;

    const std::string& devicePath() const { return server_->devicePath(); }
    void stop() { server_->stop(); }
    bool running() const { return server_->running(); }
    std::string serverError() const { return server_->serverError(); }

    // The fault hits the frame line that comes after `lines_before` more frame lines are answered.
    void injectFault(ChassisFault fault, unsigned lines_before = 0);
    bool quiet() const;
    // The lines received, without ";", oldest first.
    std::vector<std::string> lines() const;

    // Runs f on the unit in a slot (1..4) under the controller's lock; std::out_of_range for another slot.
    template <class F>
    auto withUnit(unsigned slot, F f) {
        std::lock_guard lock(mutex_);
        return f(state_.unit(slot));
    }

private:
    ChassisOptions options_;
    mutable std::mutex mutex_;  // guards the state
    ChassisState state_;
    std::unique_ptr<PtyServer> server_;  // last: it serves from the state above
};

}  // namespace valdane::sim
