#pragma once
// The virtual module behind its line: turns one 4-byte request frame into the reply bytes. The
// register map carries the request out; the fault plan and the forced replies spoil or replace
// the answer; the request log and counters record what was heard. Not thread-safe by itself;
// VirtualModule serialises access.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>
#include <utility>

#include "sim/fault_plan.h"
#include "sim/forced_replies.h"
#include "sim/module_types.h"
#include "sim/register_map.h"

namespace valdane::sim {

class ModuleState {
public:
    explicit ModuleState(const Options& options);

    // One request frame (exactly 4 bytes) heard while the line runs at line_baud; returns the bytes
    // to send back (none: stay silent). A rate change takes effect for the requests after this one,
    // so its reply still goes out at the old rate.
    Bytes handle(std::string_view frame, unsigned line_baud);

    unsigned baud() const { return registers_.baud(); }

    // Bytes of the last handled reply that are to go out only after a pause (Late, Split); taken once.
    using Deferred = DeferredReply;
    std::optional<Deferred> takeDeferred() { return std::exchange(deferred_, std::nullopt); }

    // A fault for the next request, or (with an address) for the request for that register after
    // `skip` others for it have passed.
    void queueFault(Fault fault, std::optional<std::uint8_t> address = std::nullopt, unsigned skip = 0) {
        faults_.queue(fault, address, skip);
    }
    void queueRawReply(Bytes bytes) { faults_.queueRawReply(std::move(bytes)); }
    void forceReply(const ForcedReply& forced) { forced_.add(forced); }
    void clearFaults();

    // What a read of the register answers now, without the read's side effects.
    std::uint16_t peek(std::uint8_t address) const { return registers_.peek(address); }
    // Presets a stored register; computed ones (NOP, LF1-3, OOP, AEA registers) ignore it.
    void poke(std::uint8_t address, std::uint16_t value) { registers_.poke(address, value); }

    const std::deque<Bytes>& log() const { return log_; }
    const Counters& counters() const { return counters_; }
    void clearLog();
    void countDroppedBytes(std::size_t n) { counters_.dropped_bytes += n; }

private:
    void remember(std::string_view frame);

    std::size_t log_limit_;
    RegisterMap registers_;
    Bytes last_reply_;
    std::optional<Deferred> deferred_;
    FaultPlan faults_;
    ForcedReplies forced_;
    std::deque<Bytes> log_;
    Counters counters_;
};

}  // namespace valdane::sim
