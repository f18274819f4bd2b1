#pragma once
// The maker's feature registers (Sylk, Firmo, dither adjustment) and the accessory registers
// (integrated receiver, analog array, Merrow) of the virtual module, answered as a module that has
// them: settings are stored and read back, per channel where the data selects a channel, read-only
// readings refuse writes, and values out of their range are refused with XE.
#include <cstdint>
#include <map>
#include <utility>

#include "sim/module_types.h"

namespace valdane::sim {

class AccessoryRegisters {
public:
    struct Answer {
        ReplyStatus status = ReplyStatus::OK;
        std::uint16_t data = 0;
        bool starts_operation = false;  // NOP reports PENDING for a while, as after tuning
    };

    // Whether the address is one of these registers.
    static bool handles(std::uint8_t address);

    // A request for one of these registers; channel is the module's current channel (the analog
    // array keeps its VOA settings per channel).
    Answer request(std::uint8_t address, bool write, std::uint16_t data, std::uint32_t channel);
    // What a plain read (data 0) answers now, without side effects.
    std::uint16_t peek(std::uint8_t address, std::uint32_t channel) const;
    // Presets the value a read with data 0 answers (for the analog array: on this channel).
    void poke(std::uint8_t address, std::uint16_t value, std::uint32_t channel);

private:
    using Key = std::pair<std::uint8_t, std::uint32_t>;  // register, channel or selector
    std::uint16_t value(std::uint8_t address, std::uint32_t sub = 0) const;

    std::map<Key, std::uint16_t> values_;
};

}  // namespace valdane::sim
