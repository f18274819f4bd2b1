/*
 * Routes each request to the part that answers its address, checked in a fixed order: accessory
 * registers, extended reads, tuning, then NOP, IOCAP, download and plain storage. Failures record
 * an error code in NOP's low nibble. Tuning, accessory operations and the image check push forward
 * the deadline until which NOP shows PENDING. An IOCAP write only reports the new rate; the caller
 * switches it with setBaud.
 */
#include "sim/register_map.h"

#include <algorithm>

#include "register_model/catalogue.h"

namespace valdane::sim {

namespace {

constexpr unsigned kSupportedCode = 4;          // SUPPORTED_BAUD_RATE: up to 115200
constexpr std::uint16_t kPendingBits = 0x0100;  // PENDING bit of NOP while tuning
constexpr std::uint16_t kMrdy = 0x0010;
constexpr unsigned kErrorRnw = 2;  // register not writable
constexpr unsigned kErrorRve = 3;  // register value range error

}  // namespace

// With no clock in the options the steady clock is used, so tests can drive time.
RegisterMap::RegisterMap(const Options& options)
    : clock_(options.clock ? options.clock : std::function<Clock::time_point()>([] { return Clock::now(); })),
      pending_time_(options.pending_time),
      image_check_time_(options.image_check_time),
      baud_(options.baud),
      tuning_(options),
      extended_(options),
      download_(options.image_check_time) {
    // Power-on values of the alarm thresholds, the dither settings and the ageing registers.
    registers_ = {
        {reg::FPOWTH, 300},   {reg::WPOWTH, 200},   {reg::FFREQTH, 25},   {reg::WFREQTH, 15},
        {reg::FTHERMTH, 200}, {reg::WTHERMTH, 100}, {reg::DITHERR, 10},   {reg::DITHERF, 50},
        {reg::DITHERA, 10},   {reg::FAGETH, 100},   {reg::WAGETH, 90},    {reg::AGE, 0},
    };
}

RegisterMap::Answer RegisterMap::request(std::uint8_t address, bool write_mode, std::uint16_t data) {
    return write_mode ? write(address, data) : read(address, data);
}

RegisterMap::Answer RegisterMap::accessory(std::uint8_t address, bool write_mode, std::uint16_t data) {
    // Accessory answers get the current channel; an XE from them records error 3.
    const AccessoryRegisters::Answer answer = accessories_.request(address, write_mode, data, tuning_.channel());
    if (answer.status == ReplyStatus::XE) last_error_ = kErrorRve;
    if (answer.starts_operation && pending_time_.count() > 0) pending_until_ = now() + pending_time_;
    return {answer.status, answer.data, std::nullopt};
}

RegisterMap::Answer RegisterMap::read(std::uint8_t address, std::uint16_t data) {
    if (AccessoryRegisters::handles(address)) return accessory(address, false, data);
    if (ExtendedReads::handles(address)) {
        // CURRENTS and TEMPS are refreshed from the tuning model just before the read, so they
        // follow the laser's present state.
        if (address == reg::CURRENTS || address == reg::TEMPS) extended_.setList(address, tuning_.readList(address));
        const ExtendedReads::Answer answer = extended_.read(address);
        return {answer.status, answer.data, std::nullopt};
    }
    if (Tuning::handles(address)) return {ReplyStatus::OK, tuning_.read(address), std::nullopt};
    return {ReplyStatus::OK, peek(address), std::nullopt};
}

RegisterMap::Answer RegisterMap::write(std::uint8_t address, std::uint16_t data) {
    // A write to NOP changes nothing and answers as a read does.
    if (address == reg::NOP) return read(address, data);
    if (AccessoryRegisters::handles(address)) return accessory(address, true, data);
    // This check comes before the Tuning and ExtendedReads branches, so writes to read-only or
    // content-holding addresses never reach them.
    if (Tuning::readOnly(address) || ExtendedReads::holdsContents(address)) {
        last_error_ = kErrorRnw;
        return {ReplyStatus::XE, 0, std::nullopt};
    }
    if (Tuning::handles(address)) {
        const Tuning::Answer answer = tuning_.write(address, data);
        if (answer.status == ReplyStatus::XE) last_error_ = kErrorRve;
        // Assigning restarts the window on each tuning write; the image check below uses max so it
        // never shortens one.
        if (answer.starts_tuning && pending_time_.count() > 0) pending_until_ = now() + pending_time_;
        return {answer.status, answer.data, std::nullopt};
    }
    if (ExtendedReads::handles(address)) {
        extended_.write(address, data);
        return {ReplyStatus::OK, data, std::nullopt};
    }
    switch (address) {
        case reg::IOCAP: {
            // Bits 4-7 hold the code: data 0x0030 gives code 3, 57600 baud; codes 5-15 answer XE
            // with the unchanged IOCAP value.
            const unsigned code = (data >> 4) & 0x0F;
            const auto rate = codeBaud(code);
            if (!rate) {
                last_error_ = kErrorRve;
                return {ReplyStatus::XE, peek(address), std::nullopt};
            }
            iocap_rms_ = data & 0x1000;
            // The reply goes out at the old rate, carrying the new code; the switch follows it.
            const auto reply = static_cast<std::uint16_t>((iocap_rms_ ? 0x1000 : 0) | code << 4 | kSupportedCode);
            // new_baud is set only when the rate differs, so rewriting the current rate switches
            // nothing.
            return {ReplyStatus::OK, reply, *rate != baud_ ? std::optional<unsigned>(*rate) : std::nullopt};
        }
        case reg::DLCONFIG: {
            registers_[address] = data;
            const DownloadState::Result r = download_.configure(data);
            if (r.run_version) extended_.setRelease(*r.run_version);
            if (r.command_pending) {
                pending_until_ = std::max(pending_until_, now() + image_check_time_);
                // During the image check the reply is CP with the check-pending code, not the
                // written value.
                return {ReplyStatus::CP, DownloadState::kCheckPending, std::nullopt};
            }
            break;
        }
        case reg::EAR:
            // When the download state takes the word, EAR keeps its old value.
            if (!download_.word(data)) registers_[address] = data;  // plain storage outside a download
            break;
        default: registers_[address] = data; break;
    }
    return {ReplyStatus::OK, data, std::nullopt};
}

// A tuning operation for the set time (--pending-ms), or the laser still settling.
bool RegisterMap::pending() const { return now() < pending_until_ || tuning_.settling(); }

std::uint16_t RegisterMap::stored(std::uint8_t address) const {
    auto it = registers_.find(address);
    // Addresses never written and without a power-on value read as 0.
    return it == registers_.end() ? 0 : it->second;
}

std::uint16_t RegisterMap::peek(std::uint8_t address) const {
    if (AccessoryRegisters::handles(address)) return accessories_.peek(address, tuning_.channel());
    if (ExtendedReads::handles(address)) return extended_.peek(address);
    if (Tuning::handles(address)) return tuning_.peek(address);
    switch (address) {
        case reg::NOP:
            // PENDING or MRDY, never both, with the last error in the low nibble: pending after
            // error 3 gives 0x0103.
            return static_cast<std::uint16_t>((pending() ? kPendingBits : kMrdy) | (last_error_ & 0x0F));
        case reg::DLSTATUS: return download_.status();
        case reg::IOCAP:
            // At 115200 (code 4) this gives 0x0044, plus 0x1000 when RMS was written set.
            return static_cast<std::uint16_t>((iocap_rms_ ? 0x1000 : 0) | baudCode(baud_).value_or(0) << 4 |
                                              kSupportedCode);
        default: return stored(address);
    }
}

void RegisterMap::poke(std::uint8_t address, std::uint16_t value) {
    switch (address) {
        // NOP and IOCAP are computed from other state, so presetting them does nothing.
        case reg::NOP: case reg::IOCAP:
            return;
        default:
            if (AccessoryRegisters::handles(address)) accessories_.poke(address, value, tuning_.channel());
            else if (ExtendedReads::handles(address)) extended_.poke(address, value);
            else if (Tuning::handles(address)) tuning_.poke(address, value);
            else registers_[address] = value;
    }
}

}  // namespace valdane::sim
