#pragma once
// The faults queued for the virtual module's next replies: each one is taken by the request it
// applies to and then either refuses that request or spoils the reply on its way back.
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>

#include "base/bytes.h"
#include "sim/module_types.h"

namespace valdane::sim {

// Reply bytes that are to go out only after a pause (a Late reply, the rest of a Split one).
struct DeferredReply {
    std::chrono::milliseconds delay{0};
    Bytes bytes;
};

// One queued fault, or a raw reply that replaces the module's own.
struct PlannedFault {
    std::optional<Fault> fault;  // absent: a raw reply
    Bytes raw;
    std::optional<std::uint8_t> address;  // absent: any register
    unsigned skip = 0;  // requests for the register that pass before this fault applies
};

class FaultPlan {
public:
    // late_delay: how late a Late reply comes; split_pause: the pause inside a Split one.
    FaultPlan(std::chrono::milliseconds late_delay, std::chrono::milliseconds split_pause)
        : late_delay_(late_delay), split_pause_(split_pause) {}

    // A fault for the next request, or (with an address) for the request for that register after
    // `skip` others for it have passed.
    void queue(Fault fault, std::optional<std::uint8_t> address, unsigned skip);
    // The next reply is replaced by exactly these bytes.
    void queueRawReply(Bytes bytes);
    void clear() { queue_.clear(); }

    // The fault for a request for this register, taken off the plan; none when nothing queued
    // applies to it yet (a fault that still lets requests pass counts this one).
    std::optional<PlannedFault> take(std::uint8_t address);

    // The reply of a fault that refuses the request (CommunicationError, StatusXE, StatusCP): the
    // module answers it instead of carrying the request out. None for the other faults.
    static std::optional<Bytes> refusal(const PlannedFault& planned, std::uint8_t address);

    // The reply to a request for the register as the fault lets it go out: the bytes sent now and,
    // for Late and Split, the bytes sent after a pause.
    struct Spoilt {
        Bytes now;
        std::optional<DeferredReply> later;
    };
    Spoilt spoil(const PlannedFault& planned, Bytes reply, std::uint8_t address) const;

private:
    std::chrono::milliseconds late_delay_;
    std::chrono::milliseconds split_pause_;
    std::deque<PlannedFault> queue_;
};

}  // namespace valdane::sim
