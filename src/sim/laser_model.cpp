#include "sim/laser_model.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace valdane::sim {

namespace {

// Settling: first-order approaches. The power reaches a new set point within about half a second
// (3 dBm*100 off after 5 time constants of a 40 dB step); a tune lands 0.5 to 1.5 GHz off and
// comes within 5 MHz of the grid in about 0.4 s.
constexpr double kPowerTauS = 0.060;
constexpr double kPowerTolerance = 3;  // dBm*100
constexpr double kTuneTauS = 0.080;
constexpr double kTuneErrorMinMhz = 500;
constexpr double kTuneErrorMaxMhz = 1500;
constexpr double kTuneToleranceMhz = 5;

// Noise (one standard deviation at noise scale 1; cut at three) and drift.
constexpr double kFrequencySigmaMhz = 2;
constexpr double kPowerSigma = 1.5;        // dBm*100
constexpr double kTemperatureSigma = 1;    // degrees C*100
constexpr double kCurrentSigma = 2;        // mA*10
constexpr double kTempListSigma = 1.5;     // degrees C*100
constexpr double kCut = 3;
constexpr std::array<double, 2> kDriftAmplitude{6, 3};  // degrees C*100
constexpr std::array<double, 2> kDriftPeriodS{120, 29};

// The lists are given for 10 dBm out. A laser's drive currents have a threshold part and a part
// that grows with the light; the other temperatures rise with the power dissipated.
constexpr double kReferencePower = 1000;  // dBm*100
constexpr double kThresholdShare = 0.3;
constexpr double kHeatPerRatio = 20;  // degrees C*100 per 10 mW more
constexpr double kMaxRatio = 100;

std::uint16_t word(double value, double low, double high) {
    const auto n = static_cast<std::int32_t>(std::lround(std::clamp(value, low, high)));
    return static_cast<std::uint16_t>(n);  // a negative value as its 16-bit two's complement
}

}  // namespace

LaserModel::LaserModel(Settings settings)
    : noise_(std::max(0.0, settings.noise)),
      clock_(std::move(settings.clock)),
      engine_(settings.seed),
      base_currents_(std::move(settings.currents)),
      base_temps_(std::move(settings.temps)),
      target_(settings.power),
      current_noise_(base_currents_.size(), 0.0),
      temp_list_noise_(base_temps_.size(), 0.0) {
    if (!clock_) clock_ = [] { return Clock::now(); };
    start_ = power_since_ = freq_since_ = latched_at_ = now();
    if (live())
        for (double& phase : drift_phase_) phase = 2 * std::numbers::pi * uniform();
}

LaserModel::Clock::time_point LaserModel::now() const { return clock_(); }

double LaserModel::seconds(Clock::time_point since) const {
    return std::max(0.0, std::chrono::duration<double>(now() - since).count());
}

double LaserModel::uniform() { return static_cast<double>(engine_() >> 11) * 0x1.0p-53; }

double LaserModel::gaussian() {
    // Box-Muller on the engine's own output, so that a seed gives the same numbers everywhere.
    const double u1 = 1.0 - uniform();  // (0, 1]
    const double u2 = uniform();
    const double z = std::sqrt(-2.0 * std::log(u1)) * std::cos(2 * std::numbers::pi * u2);
    return std::clamp(z, -kCut, kCut);
}

void LaserModel::setPowerTarget(double dbm100, bool settle) {
    if (dbm100 == target_ && settle) return;
    power_step_ = live() && settle ? target_ + powerTransient() - dbm100 : 0;
    power_since_ = now();
    target_ = dbm100;
}

void LaserModel::retune(bool settle) {
    latched_ = false;
    freq_step_ = 0;
    freq_since_ = now();
    if (!live() || !settle) return;
    const double size = kTuneErrorMinMhz + (kTuneErrorMaxMhz - kTuneErrorMinMhz) * uniform();
    freq_step_ = uniform() < 0.5 ? -size : size;
}

void LaserModel::sampleFrequency() {
    if (!live()) return;
    freq_noise_ = gaussian();
    latched_ = false;
    latched_error_ = frequencyErrorMhz();
    latched_ = true;
    latched_at_ = now();
}

void LaserModel::sampleFrequencyPart() {
    if (!live()) return;
    if (!latched_ || now() - latched_at_ > kLatchTime) sampleFrequency();
}

void LaserModel::samplePower() {
    if (live()) power_noise_ = gaussian();
}

void LaserModel::sampleTemperature() {
    if (live()) temp_noise_ = gaussian();
}

void LaserModel::sampleLists() {
    if (!live()) return;
    for (double& n : current_noise_) n = gaussian();
    for (double& n : temp_list_noise_) n = gaussian();
}

double LaserModel::frequencyTransient() const { return freq_step_ * std::exp(-seconds(freq_since_) / kTuneTauS); }

double LaserModel::powerTransient() const { return power_step_ * std::exp(-seconds(power_since_) / kPowerTauS); }

double LaserModel::drift() const {
    const double t = seconds(start_);
    double sum = 0;
    for (std::size_t i = 0; i < drift_phase_.size(); ++i)
        sum += kDriftAmplitude[i] * std::sin(2 * std::numbers::pi * t / kDriftPeriodS[i] + drift_phase_[i]);
    return noise_ * sum;
}

double LaserModel::powerRatio() const {
    const double level = target_ + powerTransient();
    return std::clamp(std::pow(10.0, (level - kReferencePower) / 1000.0), 0.0, kMaxRatio);
}

std::int64_t LaserModel::frequencyErrorMhz() const {
    if (!live()) return 0;
    if (latched_ && now() - latched_at_ <= kLatchTime) return latched_error_;
    return std::llround(frequencyTransient() + noise_ * kFrequencySigmaMhz * freq_noise_);
}

double LaserModel::powerOffset() const {
    if (!live()) return 0;
    return powerTransient() + noise_ * kPowerSigma * power_noise_;
}

double LaserModel::temperatureOffset() const {
    if (!live()) return 0;
    return drift() + noise_ * kTemperatureSigma * temp_noise_;
}

std::vector<std::uint16_t> LaserModel::currents() const {
    if (!live()) return base_currents_;
    const double scale = kThresholdShare + (1 - kThresholdShare) * powerRatio();
    std::vector<std::uint16_t> out;
    for (std::size_t i = 0; i < base_currents_.size(); ++i)
        out.push_back(word(base_currents_[i] * scale + noise_ * kCurrentSigma * current_noise_[i], 0, 65535));
    return out;
}

std::vector<std::uint16_t> LaserModel::temps() const {
    if (!live()) return base_temps_;
    const double heat = kHeatPerRatio * (powerRatio() - 1);
    std::vector<std::uint16_t> out;
    for (std::size_t i = 0; i < base_temps_.size(); ++i) {
        // The first is the laser's own temperature; the others sit further from it and warm with the power.
        const double follow = i == 0 ? drift() : 0.5 * drift() + heat;
        const double value = static_cast<std::int16_t>(base_temps_[i]) + follow + noise_ * kTempListSigma * temp_list_noise_[i];
        out.push_back(word(value, -32768, 32767));
    }
    return out;
}

bool LaserModel::settling() const {
    return live() && (std::abs(frequencyTransient()) > kTuneToleranceMhz || std::abs(powerTransient()) > kPowerTolerance);
}

}  // namespace valdane::sim
