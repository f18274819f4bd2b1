/*
 * Simulates the feature and accessory registers of a module, keeping settings in a map keyed by
 * register and channel (or selector). request() checks things in this order: it refuses writes to
 * readings, then answers the registers whose data selects what is read, then the per-channel
 * receiver settings. All other registers fall through to a plain store and read back, with range
 * checks on the way. A read looks first at the stored value, then at a power-on default (selector
 * 0 only), and otherwise answers 0. peek() and poke() share the same keying as request() for the
 * analog-array channel.
 */
#include "sim/accessory_registers.h"

#include <optional>

#include "register_model/catalogue.h"

namespace valdane::sim {

namespace {

// Addresses without a catalogue entry.
constexpr std::uint8_t kAaChannelPower = 0x70, kAaVoaMode = 0x71, kAaAbsorption = 0x72, kAaPowerTarget = 0x73;
constexpr std::uint8_t kMerrowRms = 0x96;

constexpr std::uint16_t kMerrowLockstate = 0x9000, kMerrowPzt = 0x9001, kMerrowFeedback = 0xE000;
constexpr std::uint16_t kMerrowFeedbackMask = 0x0FFF;
constexpr std::uint16_t kJumpEnableBits = 0x0201;  // enable (bit 0) and the set-channel flag (bit 9)
constexpr std::uint16_t kVoltsFullScale = 256;     // the code of 3.3 V

// The top four bits of the 16-bit data, for example 0x3000 gives channel 3.
std::uint32_t channelBits(std::uint16_t data) { return data >> 12; }

// A reading with the request's channel bits kept in the top four bits.
std::uint16_t withChannel(std::uint16_t request, std::uint32_t reading) {
    // The reading keeps only its low twelve bits.
    return static_cast<std::uint16_t>((request & 0xF000) | (reading & 0x0FFF));
}

// The largest value a setting takes; larger ones are refused.
std::optional<std::uint16_t> settingLimit(std::uint8_t address) {
    // A register with no entry here has no upper bound, though DITHERADJUST and SYLKJUMP_ENABLE
    // get their own checks in request().
    switch (address) {
        case reg::FIRMO_ENABLE: case reg::SYLKSWEEP_ENABLE: case reg::SYLKJUMP_ENABLECORVEL: case kAaVoaMode:
            return 1;
        case reg::ICRTIA: return 15;
        case reg::ICRPDMODE: return 511;
        case reg::ICRMGCAGC: case reg::ICRSHUTDOWN: return 3;
        default: return std::nullopt;
    }
}

// Every register listed here refuses writes with XE before any other handling.
bool isReading(std::uint8_t address) {
    switch (address) {
        case reg::SYLKJUMP_ERROR: case reg::SYLKSWEEP_OFFSET: case reg::ADC_INPUT: case reg::DAC_OUTPUT:
        case reg::ICRPDCURRENT: case reg::ICRPEAKV: case reg::ICRTIACURRENT: case reg::ICRDEBUGSAMPLE:
        case reg::ICRDEBUGDOMAIN: case reg::ICRDEBUGOUTGAIN: case reg::ICRDEBUGOUTADJUST: case kAaChannelPower:
        case kMerrowRms: case reg::DEBUG:
            return true;
        default:
            return false;
    }
}

// Only these three analog-array registers are keyed by the module's current channel. All other
// stored values use sub 0, except the receiver settings, which are keyed by the channel bits of
// their data.
bool isPerChannel(std::uint8_t address) {
    return address == kAaVoaMode || address == kAaAbsorption || address == kAaPowerTarget;
}

// Power-on values of the stored settings and readings (selector 0 unless said otherwise).
const std::map<std::uint8_t, std::uint16_t>& defaults() {
    static const std::map<std::uint8_t, std::uint16_t> values = {
        {reg::DITHERADJUST, 8},    {reg::SYLKJUMP_ERROR, 25}, {reg::SYLKSWEEP_OFFSET, 0xFFF6},
        {reg::SYLKSWEEP_RATE, 50}, {reg::ADC_INPUT, 1200},    {reg::DAC_OUTPUT, 2048},
        {reg::ICRDEBUGDOMAIN, 1234},
    };
    return values;
}

}  // namespace

bool AccessoryRegisters::handles(std::uint8_t a) {
    return (a >= kAaChannelPower && a <= kAaPowerTarget) || (a >= reg::ICRTIA && a <= reg::ICRTIACURRENT) ||
           a == reg::SYLKMODE || a == reg::FIRMO_ENABLE || a == reg::ADC_INPUT || a == reg::DAC_OUTPUT ||
           a == reg::DITHERADJUST || a == kMerrowRms || (a >= reg::ICRDEBUGRESISTANCE && a <= reg::ICRDEBUGOUTADJUST) ||
           (a >= reg::SYLKJUMP_ENABLECORVEL && a <= reg::SYLKJUMP_CALSTART) ||
           (a >= reg::SYLKSWEEP_AMPLITUDE && a <= reg::SYLKSWEEP_TRIGGERS) ||
           (a >= reg::SYLKJUMP_THZ && a <= reg::SYLKJUMP_ENABLE) ||
           (a >= reg::SYLKSCAN_SETSLED && a <= reg::SYLKSCAN_SETF2) || a == reg::SYLKSWEEP_CONSTANTS ||
           a == reg::DEBUG;
}

std::uint16_t AccessoryRegisters::value(std::uint8_t address, std::uint32_t sub) const {
    // A stored value wins over the default, and a missing one with a nonzero sub answers 0.
    if (auto it = values_.find({address, sub}); it != values_.end()) return it->second;
    if (sub == 0)
        if (auto it = defaults().find(address); it != defaults().end()) return it->second;
    return 0;
}

AccessoryRegisters::Answer AccessoryRegisters::request(std::uint8_t address, bool write, std::uint16_t data,
                                                       std::uint32_t channel) {
    const auto refuse = [] { return Answer{ReplyStatus::XE, 0, false}; };
    const std::uint32_t sub = isPerChannel(address) ? channel : 0;

    if (write && isReading(address)) return refuse();
    switch (address) {
        // Readings whose request data selects what is read.
        case reg::ICRPDCURRENT: return {ReplyStatus::OK, withChannel(data, 200 + channelBits(data))};
        case reg::ICRPEAKV: return {ReplyStatus::OK, withChannel(data, 128 + channelBits(data))};
        case reg::ICRTIACURRENT: return {ReplyStatus::OK, static_cast<std::uint16_t>(300 + (data & 0x0F))};
        case reg::ICRDEBUGSAMPLE: return {ReplyStatus::OK, static_cast<std::uint16_t>(500 + (data & 0xFF))};
        // These two debug reads answer the stored receiver setting for the channel in the data's
        // low four bits.
        case reg::ICRDEBUGOUTGAIN: return {ReplyStatus::OK, value(reg::ICROUTGAIN, data & 0x0F)};
        case reg::ICRDEBUGOUTADJUST: return {ReplyStatus::OK, value(reg::ICROUTADJUST, data & 0x0F)};
        case kAaChannelPower: {
            // Channel ch reads 12.5 dBm less 0.25 dB per channel, unless preset.
            const std::uint32_t ch = data & 0xFF;
            if (auto it = values_.find({address, ch}); it != values_.end()) return {ReplyStatus::OK, it->second};
            // For example, channel 4 reads 1250 - 100 = 1150. The channel is taken from the data,
            // not from the module's current channel.
            return {ReplyStatus::OK, static_cast<std::uint16_t>(1250 - 25 * static_cast<int>(ch))};
        }
        case kMerrowRms:
            if (data > 1) return refuse();
            return {ReplyStatus::OK, static_cast<std::uint16_t>(data ? 21 : 37)};
        case reg::DEBUG:
            if (data == kMerrowLockstate) return {ReplyStatus::OK, 1};
            if (data == kMerrowPzt) return {ReplyStatus::OK, 2048};
            // A feedback request carries its value in the low twelve bits, and that value is
            // stored under selector 0. A zero value, or any other DEBUG data, is refused.
            if ((data & ~kMerrowFeedbackMask) == kMerrowFeedback && (data & kMerrowFeedbackMask) != 0) {
                values_[{address, 0}] = data & kMerrowFeedbackMask;
                return {ReplyStatus::OK, static_cast<std::uint16_t>(data & kMerrowFeedbackMask)};
            }
            return refuse();

        // Settings per channel of the receiver: the channel in the top four bits of the data.
        case reg::ICROUTADJUST: case reg::ICROUTGAIN: case reg::ICRDEBUGRESISTANCE: {
            const std::uint32_t ch = channelBits(data);
            if (!write) return {ReplyStatus::OK, withChannel(data, value(address, ch))};
            const std::uint16_t setting = data & 0x0FFF;
            // The setting is limited to kVoltsFullScale on every register here except
            // ICRDEBUGRESISTANCE.
            if (address != reg::ICRDEBUGRESISTANCE && setting > kVoltsFullScale) return refuse();
            values_[{address, ch}] = setting;
            return {ReplyStatus::OK, data};
        }

        // Settings that a read frame sets too when it carries data.
        case reg::SYLKSWEEP_RATE: case reg::SYLKSWEEP_TRIGGERS: case reg::SYLKSWEEP_CONSTANTS:
            // A read with data 0 leaves the stored value alone and just reads it.
            if (write || data != 0) values_[{address, 0}] = data;
            return {ReplyStatus::OK, value(address)};

        default: break;
    }
    if (!write) return {ReplyStatus::OK, value(address, sub)};
    // Any refusal below leaves the stored value unchanged, because the store happens only after
    // all checks pass.
    if (auto limit = settingLimit(address); limit && data > *limit) return refuse();
    if (address == reg::DITHERADJUST && (data < 2 || data > 8)) return refuse();
    // Only bit 0 and bit 9 may be set.
    if (address == reg::SYLKJUMP_ENABLE && (data & ~kJumpEnableBits) != 0) return refuse();
    values_[{address, sub}] = data;
    // Starting the operation is reported only for a calibration start, or for a jump-enable write
    // with bit 0 set.
    const bool starts = address == reg::SYLKJUMP_CALSTART ||
                        ((address == reg::SYLKJUMP_ENABLE || address == reg::SYLKJUMP_ENABLECORVEL) && (data & 1));
    return {ReplyStatus::OK, data, starts};
}

// Uses the same key choice as request(), so a plain read and a peek agree.
std::uint16_t AccessoryRegisters::peek(std::uint8_t address, std::uint32_t channel) const {
    return value(address, isPerChannel(address) ? channel : 0);
}

void AccessoryRegisters::poke(std::uint8_t address, std::uint16_t v, std::uint32_t channel) {
    values_[{address, isPerChannel(address) ? channel : 0}] = v;
}

}  // namespace valdane::sim
