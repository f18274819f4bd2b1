#pragma once
// The register side of the virtual module: turns one 4-byte request frame into the reply bytes,
// with the module's registers, the extended-address reads, the rate change and the injected
// faults. Not thread-safe by itself; VirtualModule serialises access.
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sim/accessory_registers.h"
#include "sim/download_state.h"
#include "sim/extended_reads.h"
#include "sim/fault_plan.h"
#include "sim/forced_replies.h"
#include "sim/module_types.h"
#include "sim/tuning.h"

namespace valdane::sim {

class ModuleState {
public:
    using Clock = std::chrono::steady_clock;

    explicit ModuleState(const Options& options);

    // One request frame (exactly 4 bytes) heard while the line runs at line_baud; returns the bytes
    // to send back (none: stay silent). A rate change takes effect for the requests after this one,
    // so its reply still goes out at the old rate.
    Bytes handle(std::string_view frame, unsigned line_baud);

    unsigned baud() const { return baud_; }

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
    std::uint16_t peek(std::uint8_t address) const;
    // Presets a stored register; computed ones (NOP, LF1-3, OOP, AEA registers) ignore it.
    void poke(std::uint8_t address, std::uint16_t value);

    const std::deque<Bytes>& log() const { return log_; }
    const Counters& counters() const { return counters_; }
    void clearLog();
    void countDroppedBytes(std::size_t n) { counters_.dropped_bytes += n; }

private:
    struct Answer {
        ReplyStatus status = ReplyStatus::OK;
        std::uint16_t data = 0;
        std::optional<unsigned> new_baud;
    };

    Answer carryOut(std::uint8_t address, bool write, std::uint16_t data);
    Answer read(std::uint8_t address, std::uint16_t data);
    Answer write(std::uint8_t address, std::uint16_t data);
    Answer accessory(std::uint8_t address, bool write, std::uint16_t data);
    bool pending() const;
    std::uint16_t stored(std::uint8_t address) const;
    void remember(std::string_view frame);

    Options options_;
    unsigned baud_;
    std::map<std::uint8_t, std::uint16_t> registers_;
    Tuning tuning_;
    AccessoryRegisters accessories_;
    ExtendedReads extended_;
    bool iocap_rms_ = false;
    unsigned last_error_ = 0;  // ERROR_FIELD of NOP
    Clock::time_point pending_until_{};
    DownloadState download_;
    Bytes last_reply_;
    std::optional<Deferred> deferred_;
    FaultPlan faults_;
    ForcedReplies forced_;
    std::deque<Bytes> log_;
    Counters counters_;
};

}  // namespace valdane::sim
