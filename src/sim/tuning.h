#pragma once
// The laser of the virtual module: the tuning set points (channel, first channel frequency, grid,
// fine tuning, power), the limits they must keep within, the output switch (RESENA), and the
// monitor readings the module reports (LF1-3, OOP, CTEMP, and the CURRENTS and TEMPS lists).
//
// The ideal readings follow the set points: the frequency is that of the channel, the output
// power is the set point while the output is on, the temperature is whatever was preset. peek()
// adds what the laser model says about how far the laser strays from them (settling, drift and
// noise); with noise 0 it strays not at all.
#include <cstdint>
#include <map>
#include <vector>

#include "sim/laser_model.h"
#include "sim/module_types.h"

namespace valdane::sim {

class Tuning {
public:
    explicit Tuning(const Options& options);

    // Whether the address is one of these registers.
    static bool handles(std::uint8_t address);
    // Whether a write of the register is refused as not writable (the readings and the limits).
    static bool readOnly(std::uint8_t address);

    struct Answer {
        ReplyStatus status = ReplyStatus::OK;  // XE: the value would leave the laser's limits
        std::uint16_t data = 0;
        bool starts_tuning = false;  // the laser retunes: NOP reports PENDING for a while
    };
    // A write of a writable register.
    Answer write(std::uint8_t address, std::uint16_t data);
    // A read: a reading takes fresh noise, then answers as peek().
    std::uint16_t read(std::uint8_t address);
    // What a read answers now, without drawing fresh noise.
    std::uint16_t peek(std::uint8_t address) const;
    // Presets a register, taking effect at once; the computed readings (LF1-3, OOP) ignore it.
    void poke(std::uint8_t address, std::uint16_t value);
    // A read of the CURRENTS or TEMPS list: its words, with fresh noise.
    std::vector<std::uint16_t> readList(std::uint8_t address);

    // Whether the laser is still settling after a tune or a power change.
    bool settling() const { return laser_.settling(); }

    // The current channel (CHANNELH:CHANNEL).
    std::uint32_t channel() const;

private:
    // Whether a write of data to the register keeps the laser within its limits.
    bool inRange(std::uint8_t address, std::uint16_t data) const;
    std::int64_t channelMhz(std::int64_t channel) const;  // the frequency of a channel, in MHz
    std::uint16_t frequencyPart(int part) const;  // 0 THz, 1 GHz*10, 2 MHz of the current frequency
    std::int16_t outputPower() const;  // the ideal OOP, dBm*100
    static bool movesFrequency(std::uint8_t address);  // whether the register sets the channel frequency
    std::uint16_t stored(std::uint8_t address) const;

    std::map<std::uint8_t, std::uint16_t> registers_;
    LaserModel laser_;
};

}  // namespace valdane::sim
