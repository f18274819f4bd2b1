#pragma once
// How the virtual laser strays from its set points: the output power approaches a new set point
// over a short time, the frequency comes out of a tune with an error that dies away, the
// temperature drifts slowly, and every reading carries a little noise. Tuning adds these
// deviations to its ideal readings.
//
// The noise scale sets how far the laser strays: 1 is a plausible laser, 0 the ideal one whose
// readings are exactly the set points and presets and whose changes take effect at once. The
// random numbers come from one engine seeded by the seed and are drawn only by reads and tunes, so
// the same seed, the same requests and the same clock readings give the same values.
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

namespace valdane::sim {

class LaserModel {
public:
    using Clock = std::chrono::steady_clock;
    using Now = std::function<Clock::time_point()>;

    struct Settings {
        double noise = 0;        // scale of noise, drift and settling; 0: the ideal laser
        std::uint64_t seed = 0;  // of the random numbers
        Now clock;               // the time source; empty: the steady clock
        std::vector<std::uint16_t> currents;  // CURRENTS at 10 dBm output, mA*10
        std::vector<std::uint16_t> temps;     // TEMPS at 10 dBm output, degrees C*100
        double power = -3000;    // the power at start, dBm*100 (output disabled)
    };

    explicit LaserModel(Settings settings);

    // Whether the laser strays at all (noise scale above 0).
    bool live() const { return noise_ > 0; }
    Clock::time_point now() const;

    // --- changes of the set points ---
    // The power the output heads for now (the set point, or the dark level while disabled); the
    // output approaches it from where it is. `settle` false: a preset that takes effect at once.
    void setPowerTarget(double dbm100, bool settle = true);
    // The frequency set point moved (channel, grid or first channel frequency): the laser arrives
    // with an error that dies away. `settle` false: a preset that takes effect at once.
    void retune(bool settle = true);

    // --- reads: each takes fresh noise for what it reports ---
    void sampleFrequency();          // LF1: also latches the frequency for LF2 and LF3
    void sampleFrequencyPart();      // LF2, LF3: keep the latched frequency while it is recent
    void samplePower();              // OOP
    void sampleTemperature();        // CTEMP
    void sampleLists();              // CURRENTS, TEMPS

    // --- the deviations from the ideal readings, as they stand (no random numbers drawn) ---
    std::int64_t frequencyErrorMhz() const;  // LF1-3: the latched error while it is recent
    double powerOffset() const;              // OOP: settling + noise, dBm*100
    double temperatureOffset() const;        // CTEMP: drift + noise, degrees C*100
    std::vector<std::uint16_t> currents() const;  // CURRENTS: they scale with the output power
    std::vector<std::uint16_t> temps() const;     // TEMPS: they follow the laser temperature and power

    // Whether the laser is still settling after a tune or a power change (NOP reports PENDING).
    bool settling() const;

    // How recent a latched frequency must be for LF2 and LF3 to report it.
    static constexpr std::chrono::milliseconds kLatchTime{1000};

private:
    double seconds(Clock::time_point t) const;
    double gaussian();  // standard normal, cut at 3 standard deviations (so every reading is bounded)
    double uniform();   // [0, 1)
    double frequencyTransient() const;  // MHz
    double powerTransient() const;      // dBm*100
    double drift() const;               // degrees C*100
    double powerRatio() const;          // output power in mW over 10 mW

    double noise_;
    Now clock_;
    std::mt19937_64 engine_;
    Clock::time_point start_;
    std::vector<std::uint16_t> base_currents_;
    std::vector<std::uint16_t> base_temps_;

    // Output power: target_ + power_step_ * exp(-(t - power_since_) / tau).
    double target_;
    double power_step_ = 0;
    Clock::time_point power_since_;
    // Frequency: freq_step_ * exp(-(t - freq_since_) / tau), in MHz.
    double freq_step_ = 0;
    Clock::time_point freq_since_;
    bool latched_ = false;
    std::int64_t latched_error_ = 0;
    Clock::time_point latched_at_;
    // Temperature drift: two slow sines with phases from the seed.
    std::array<double, 2> drift_phase_{};

    // The current noise of each reading, in standard deviations.
    double freq_noise_ = 0;
    double power_noise_ = 0;
    double temp_noise_ = 0;
    std::vector<double> current_noise_;
    std::vector<double> temp_list_noise_;
};

}  // namespace valdane::sim
