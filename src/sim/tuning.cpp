/*
 * Keeps the virtual module's tuning registers in a map of stored words beside a LaserModel.
 * write() checks a value against the stored limits, stores it, then retunes the laser or sets a
 * new power target. poke() does the same without the check and with false passed to the laser.
 * LF1-3, OOP and CTEMP are computed in peek() from the set points plus the model's offsets; read()
 * draws a fresh sample first. Registers absent from the map, such as RESENA at power-on, read as
 * 0, so the output starts disabled.
 */
#include "sim/tuning.h"

#include <algorithm>
#include <cmath>

#include "register_model/catalogue.h"

namespace valdane::sim {

namespace {

constexpr std::uint16_t kSenaBit = 0x0008;  // RESENA: output enabled
constexpr std::int16_t kDarkPower = -3000;  // OOP with the output disabled, dBm*100

// The frequency that three registers (THz, GHz*10, MHz) hold together, in MHz.
std::int64_t mhz(std::uint16_t thz, std::uint16_t ghz10, std::uint16_t part_mhz) {
    // Example: 191, 5000, 0 gives 191000000 + 500000 + 0 = 191500000 MHz, that is 191.5 THz.
    return std::int64_t{thz} * 1000000 + std::int64_t{ghz10} * 100 + part_mhz;
}

}  // namespace

// Power-on values: first channel 191.5 THz on a 50 GHz grid, range 191.5 to 196.25 THz,
// power 7 to 17 dBm with the set point at 10 dBm, 35 C, output disabled.
Tuning::Tuning(const Options& options)
    : registers_{
          {reg::CHANNEL, 1}, {reg::CHANNELH, 0}, {reg::FCF1, 191},  {reg::FCF2, 5000}, {reg::FCF3, 0},
          {reg::GRID, 500},  {reg::GRID2, 0},    {reg::LFL1, 191},  {reg::LFL2, 5000}, {reg::LFL3, 0},
          {reg::LFH1, 196},  {reg::LFH2, 2500},  {reg::LFH3, 0},    {reg::OPSL, 700},  {reg::OPSH, 1700},
          {reg::PWR, 1000},  {reg::CTEMP, 3500}, {reg::FTFR, 6000}, {reg::LGRID, 125}, {reg::LGRID2, 0},
      },
      laser_({options.noise, options.seed, options.clock, options.currents, options.temps, kDarkPower}) {}

bool Tuning::handles(std::uint8_t a) {
    switch (a) {
        case reg::CHANNEL: case reg::CHANNELH: case reg::FCF1: case reg::FCF2: case reg::FCF3:
        case reg::GRID: case reg::GRID2: case reg::FTF: case reg::FTFR: case reg::LGRID: case reg::LGRID2:
        case reg::PWR: case reg::RESENA:
            return true;
        default:
            // Read-only registers are handled too, so a write to them reaches the module rather
            // than some other register group.
            return readOnly(a);
    }
}

bool Tuning::readOnly(std::uint8_t a) {
    switch (a) {
        case reg::LF1: case reg::LF2: case reg::LF3: case reg::OOP: case reg::CTEMP:
        case reg::LFL1: case reg::LFL2: case reg::LFL3: case reg::LFH1: case reg::LFH2: case reg::LFH3:
        case reg::OPSL: case reg::OPSH:
            return true;
        default:
            return false;
    }
}

bool Tuning::movesFrequency(std::uint8_t a) {
    switch (a) {
        case reg::CHANNEL: case reg::CHANNELH: case reg::FCF1: case reg::FCF2: case reg::FCF3:
        case reg::GRID: case reg::GRID2:
            return true;
        default:
            return false;
    }
}

Tuning::Answer Tuning::write(std::uint8_t address, std::uint16_t data) {
    // A refused write leaves the registers and the laser untouched and answers the value the
    // register holds now, not the rejected one.
    if (!inRange(address, data)) return {ReplyStatus::XE, peek(address), false};
    registers_[address] = data;
    if (movesFrequency(address)) {
        laser_.retune();
        return {ReplyStatus::OK, data, true};
    }
    if (address == reg::PWR || address == reg::RESENA) laser_.setPowerTarget(outputPower());
    // PWR starts a settling period but RESENA does not, though both move the power target; turning
    // the output off sets the target to kDarkPower.
    return {ReplyStatus::OK, data, address == reg::PWR};
}

std::uint16_t Tuning::stored(std::uint8_t address) const {
    auto it = registers_.find(address);
    return it == registers_.end() ? 0 : it->second;
}

// CHANNELH is the high word: CHANNELH 1, CHANNEL 2 gives channel 65538.
std::uint32_t Tuning::channel() const { return std::uint32_t{stored(reg::CHANNELH)} << 16 | stored(reg::CHANNEL); }

std::int64_t Tuning::channelMhz(std::int64_t channel) const {
    const std::int64_t fcf = mhz(stored(reg::FCF1), stored(reg::FCF2), stored(reg::FCF3));
    // GRID and GRID2 are signed, in GHz*10 and MHz: GRID 500 gives 50000 MHz. Channel 3 is then
    // 191500000 + 2 * 50000 = 191600000 MHz.
    const std::int64_t grid = std::int64_t{static_cast<std::int16_t>(stored(reg::GRID))} * 100 +
                              static_cast<std::int16_t>(stored(reg::GRID2));
    return fcf + (channel - 1) * grid;
}

bool Tuning::inRange(std::uint8_t address, std::uint16_t data) const {
    const std::int64_t lowest = mhz(stored(reg::LFL1), stored(reg::LFL2), stored(reg::LFL3));
    const std::int64_t highest = mhz(stored(reg::LFH1), stored(reg::LFH2), stored(reg::LFH3));
    const auto signedData = static_cast<std::int16_t>(data);
    switch (address) {
        case reg::CHANNEL: case reg::CHANNELH: {
            // The written half replaces its own 16 bits of the current channel and keeps the other
            // half.
            const std::uint32_t next = address == reg::CHANNEL ? (channel() & 0xFFFF0000u) | data
                                                               : (std::uint32_t{data} << 16) | (channel() & 0xFFFFu);
            const std::int64_t f = channelMhz(next);
            // Channel 0 is refused. With the power-on values, channel 96 lands on 196250000 MHz,
            // the upper limit, and is accepted; 97 gives 196300000 and is refused.
            return next >= 1 && f >= lowest && f <= highest;
        }
        case reg::FCF1: {
            // Only FCF1 is tried with the stored FCF2 and FCF3. FCF2, FCF3 and the grid reach the
            // default and are accepted.
            const std::int64_t f = mhz(data, stored(reg::FCF2), stored(reg::FCF3));
            return f >= lowest && f <= highest;
        }
        case reg::PWR:
            // Compared as signed dBm*100: with OPSL 700 and OPSH 1700, 1000 passes and 1800 is
            // refused.
            return signedData >= static_cast<std::int16_t>(stored(reg::OPSL)) &&
                   signedData <= static_cast<std::int16_t>(stored(reg::OPSH));
        case reg::FTF: {
            // FTFR bounds FTF on both sides: 6000 allows -6000 to 6000.
            const int range = static_cast<std::int16_t>(stored(reg::FTFR));
            return signedData >= -range && signedData <= range;
        }
        default:
            return true;
    }
}

std::uint16_t Tuning::frequencyPart(int part) const {
    // kMax is the highest frequency whose THz part still fits a 16-bit word. The clamp keeps the
    // casts below from wrapping when the model's error pushes the value past either end.
    constexpr std::int64_t kMax = std::int64_t{0xFFFF} * 1000000 + 999999;
    const std::int64_t f = std::clamp<std::int64_t>(channelMhz(channel()) + laser_.frequencyErrorMhz(), 0, kMax);
    switch (part) {
        case 0: return static_cast<std::uint16_t>(f / 1000000);
        // 191500000 splits into 191 (THz), 5000 (GHz*10) and 0 (MHz).
        case 1: return static_cast<std::uint16_t>(f % 1000000 / 100);
        default: return static_cast<std::uint16_t>(f % 100);
    }
}

std::int16_t Tuning::outputPower() const {
    // The set point counts only while bit 0x0008 of RESENA is set; otherwise the reading is -30.00
    // dBm.
    return (stored(reg::RESENA) & kSenaBit) ? static_cast<std::int16_t>(stored(reg::PWR)) : kDarkPower;
}

std::uint16_t Tuning::read(std::uint8_t address) {
    switch (address) {
        // Only the reading registers draw a new sample; set points and limits are read without
        // touching the laser.
        case reg::LF1: laser_.sampleFrequency(); break;
        case reg::LF2: case reg::LF3: laser_.sampleFrequencyPart(); break;
        case reg::OOP: laser_.samplePower(); break;
        case reg::CTEMP: laser_.sampleTemperature(); break;
        default: break;
    }
    return peek(address);
}

std::vector<std::uint16_t> Tuning::readList(std::uint8_t address) {
    laser_.sampleLists();
    // Any address other than CURRENTS answers the TEMPS list.
    return address == reg::CURRENTS ? laser_.currents() : laser_.temps();
}

std::uint16_t Tuning::peek(std::uint8_t address) const {
    // An ideal reading plus the laser's deviation, kept to the signed 16-bit range of the register.
    const auto signedWord = [](std::int16_t ideal, double offset) {
        // Rounded to the nearest unit, then clamped: 1000 plus 0.6 gives 1001, and 32767 plus 5
        // stays 32767.
        const long value = std::clamp(std::lround(ideal + offset), -32768L, 32767L);
        // Negative readings go out as the two's complement word, so -3000 is 0xF448.
        return static_cast<std::uint16_t>(static_cast<std::int16_t>(value));
    };
    switch (address) {
        // The monitor readings that follow from the set points.
        case reg::LF1: return frequencyPart(0);
        case reg::LF2: return frequencyPart(1);
        case reg::LF3: return frequencyPart(2);
        case reg::OOP: return signedWord(outputPower(), laser_.powerOffset());
        // The stored CTEMP is the ideal temperature; 3500 stands for 35 C before the model's
        // offset is added.
        case reg::CTEMP: return signedWord(static_cast<std::int16_t>(stored(reg::CTEMP)), laser_.temperatureOffset());
        // The set points and the limits: as stored.
        default: return stored(address);
    }
}

void Tuning::poke(std::uint8_t address, std::uint16_t value) {
    switch (address) {
        // The four computed readings ignore a preset. CTEMP and the limits are stored without any
        // range check, so a test can preset, for example, OPSH.
        case reg::LF1: case reg::LF2: case reg::LF3: case reg::OOP: return;
        default: registers_[address] = value;
    }
    // A preset takes effect at once: the laser is where the presets put it.
    if (movesFrequency(address)) laser_.retune(false);
    if (address == reg::PWR || address == reg::RESENA) laser_.setPowerTarget(outputPower(), false);
}

}  // namespace valdane::sim
