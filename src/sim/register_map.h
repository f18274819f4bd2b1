#pragma once
// The registers of the virtual module: which part answers each address (tuning, the
// extended-address reads, the accessory registers, the firmware download), the module-wide
// registers NOP (pending flag, last error) and IOCAP (line rate), and plain storage for the rest.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>

#include "sim/accessory_registers.h"
#include "sim/download_state.h"
#include "sim/extended_reads.h"
#include "sim/module_types.h"
#include "sim/tuning.h"

namespace valdane::sim {

class RegisterMap {
public:
    using Clock = std::chrono::steady_clock;

    explicit RegisterMap(const Options& options);

    struct Answer {
        ReplyStatus status = ReplyStatus::OK;
        std::uint16_t data = 0;
        std::optional<unsigned> new_baud;  // a rate change, to take effect once the reply is out
    };
    // Carries out a read or write request for a register.
    Answer request(std::uint8_t address, bool write, std::uint16_t data);

    // What a read of the register answers now, without the read's side effects.
    std::uint16_t peek(std::uint8_t address) const;
    // Presets a stored register; computed ones (NOP, IOCAP, LF1-3, OOP, AEA registers) ignore it.
    void poke(std::uint8_t address, std::uint16_t value);

    // The module's line rate; setBaud switches it after the reply to a rate write has gone out.
    unsigned baud() const { return baud_; }
    void setBaud(unsigned baud) { baud_ = baud; }

private:
    Answer read(std::uint8_t address, std::uint16_t data);
    Answer write(std::uint8_t address, std::uint16_t data);
    Answer accessory(std::uint8_t address, bool write, std::uint16_t data);
    bool pending() const;
    Clock::time_point now() const { return clock_(); }
    std::uint16_t stored(std::uint8_t address) const;

    std::function<Clock::time_point()> clock_;
    std::chrono::milliseconds pending_time_;      // NOP PENDING after a tuning write
    std::chrono::milliseconds image_check_time_;  // NOP PENDING during the image check
    unsigned baud_;
    bool iocap_rms_ = false;
    unsigned last_error_ = 0;  // ERROR_FIELD of NOP
    Clock::time_point pending_until_{};
    std::map<std::uint8_t, std::uint16_t> registers_;  // the registers no part below answers
    Tuning tuning_;
    AccessoryRegisters accessories_;
    ExtendedReads extended_;
    DownloadState download_;
};

}  // namespace valdane::sim
