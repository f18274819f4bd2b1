// The virtual laser's readings over time: its register map driven request by request on a clock
// that the test moves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "register_model/catalogue.h"
#include "sim/register_map.h"

using namespace valdane;
using namespace std::chrono_literals;

namespace {

constexpr std::uint16_t kSena = 0x0008;
constexpr std::int64_t kChannel3Mhz = 191'600'000;  // 191.5 THz + 2 x 50 GHz

// A register map whose laser runs on a clock that only the test moves.
class Laser {
public:
    explicit Laser(double noise, std::uint64_t seed = 7) : now_(std::make_shared<sim::RegisterMap::Clock::time_point>()) {
        sim::Options options;
        options.noise = noise;
        options.seed = seed;
        options.clock = [now = now_] { return *now; };
        map_ = std::make_unique<sim::RegisterMap>(options);
    }

    void advance(std::chrono::milliseconds step) { *now_ += step; }
    void write(std::uint8_t address, std::uint16_t data) {
        ASSERT_EQ(map_->request(address, true, data).status, ReplyStatus::OK);
    }
    std::uint16_t read(std::uint8_t address) { return map_->request(address, false, 0).data; }
    int signedRead(std::uint8_t address) { return static_cast<std::int16_t>(read(address)); }
    bool pending() { return (read(reg::NOP) >> 8) != 0; }
    // LF1-3 read in that order, as one frequency in MHz.
    std::int64_t frequencyMhz(std::chrono::milliseconds between = 0ms) {
        const std::int64_t thz = read(reg::LF1);
        advance(between);
        const std::int64_t ghz10 = read(reg::LF2);
        advance(between);
        return thz * 1'000'000 + ghz10 * 100 + read(reg::LF3);
    }
    // A CURRENTS or TEMPS list, read out through the extended address as a host does.
    std::vector<int> list(std::uint8_t address, bool is_signed = false) {
        const sim::RegisterMap::Answer first = map_->request(address, false, 0);
        EXPECT_EQ(first.status, ReplyStatus::AEA);
        std::vector<int> words;
        for (unsigned i = 0; i < first.data / 2u; ++i) {
            const std::uint16_t w = read(reg::AEA_EAR);
            words.push_back(is_signed ? static_cast<std::int16_t>(w) : w);
        }
        return words;
    }

private:
    std::shared_ptr<sim::RegisterMap::Clock::time_point> now_;
    std::unique_ptr<sim::RegisterMap> map_;
};

}  // namespace

TEST(LaserModel, PowerApproachesItsSetPointAndNopIsPendingUntilItSettles) {
    Laser laser(1);
    EXPECT_NEAR(laser.signedRead(reg::OOP), -3000, 5);  // dark at power-on
    laser.write(reg::RESENA, kSena);
    EXPECT_TRUE(laser.pending());
    int previous = laser.signedRead(reg::OOP);
    EXPECT_LT(previous, 0);  // still dark at the moment of switching on
    for (int step = 0; step < 50; ++step) {
        laser.advance(20ms);
        const int now = laser.signedRead(reg::OOP);
        EXPECT_GE(now, previous - 9) << "at step " << step;  // rises, apart from noise (two 4.5 cuts)
        previous = now;
    }
    EXPECT_NEAR(previous, 1000, 5);
    EXPECT_FALSE(laser.pending());

    laser.write(reg::PWR, 1350);
    EXPECT_TRUE(laser.pending());
    EXPECT_NEAR(laser.signedRead(reg::OOP), 1000, 5);  // the change has not begun to show
    laser.advance(100ms);
    EXPECT_GT(laser.signedRead(reg::OOP), 1100);  // on its way
    EXPECT_LT(laser.signedRead(reg::OOP), 1340);
    laser.advance(900ms);
    EXPECT_NEAR(laser.signedRead(reg::OOP), 1350, 5);
    EXPECT_FALSE(laser.pending());
}

TEST(LaserModel, ATuneLandsOffTheGridSettlesOntoItAndKeepsNopPendingMeanwhile) {
    Laser laser(1);
    laser.write(reg::CHANNEL, 3);
    EXPECT_TRUE(laser.pending());
    const std::int64_t landed = laser.frequencyMhz() - kChannel3Mhz;
    EXPECT_GE(std::abs(landed), 490);  // 0.5 to 1.5 GHz off, plus a little noise
    EXPECT_LE(std::abs(landed), 1510);
    std::int64_t error = landed;
    for (int step = 0; step < 50 && laser.pending(); ++step) {
        laser.advance(20ms);
        error = laser.frequencyMhz() - kChannel3Mhz;
        if (laser.pending()) continue;
        EXPECT_LE(std::abs(error), 12) << "settled at step " << step;  // within 5 MHz, plus noise
    }
    EXPECT_FALSE(laser.pending());
    laser.advance(1000ms);
    EXPECT_LE(std::abs(laser.frequencyMhz() - kChannel3Mhz), 6);
}

TEST(LaserModel, LF2AndLF3ReportTheFrequencyThatTheReadOfLF1Latched) {
    // Read over 40 ms while the frequency moves fast, the three parts still make one frequency:
    // the one that a host reading them all at once gets.
    Laser slow(1), quick(1);
    slow.write(reg::CHANNEL, 3);
    quick.write(reg::CHANNEL, 3);
    EXPECT_EQ(slow.frequencyMhz(20ms), quick.frequencyMhz());
}

TEST(LaserModel, NoiseStaysWithinItsBoundsScalesAndIsNoneAtNoiseZero) {
    const std::vector<int> currents{1500, 300, 1000}, temps{3500, 2500};
    for (double noise : {0.0, 1.0, 4.0}) {
        SCOPED_TRACE(noise);
        Laser laser(noise);
        laser.write(reg::RESENA, kSena);
        laser.write(reg::CHANNEL, 3);
        if (noise == 0) {
            // The ideal laser: there at once, and nothing pending.
            EXPECT_FALSE(laser.pending());
            EXPECT_EQ(laser.frequencyMhz(), kChannel3Mhz);
        }
        laser.advance(2s);
        std::vector<int> power, temperature;
        std::vector<std::int64_t> frequency;
        for (int i = 0; i < 100; ++i) {
            laser.advance(50ms);
            power.push_back(laser.signedRead(reg::OOP));
            temperature.push_back(laser.signedRead(reg::CTEMP));
            frequency.push_back(laser.frequencyMhz() - kChannel3Mhz);
            const std::vector<int> c = laser.list(reg::CURRENTS), t = laser.list(reg::TEMPS, true);
            ASSERT_EQ(c.size(), 3u);
            ASSERT_EQ(t.size(), 2u);
            for (std::size_t k = 0; k < c.size(); ++k) EXPECT_NEAR(c[k], currents[k], noise * 6 + 0.5);
            // The laser's own temperature drifts with CTEMP; the others also drift at half the amount.
            EXPECT_NEAR(t[0], temps[0], noise * (9 + 4.5) + 0.5);
            EXPECT_NEAR(t[1], temps[1], noise * (4.5 + 4.5) + 0.5);
            EXPECT_FALSE(laser.pending());
        }
        const auto spread = [](const auto& values) {
            const auto [low, high] = std::minmax_element(values.begin(), values.end());
            return std::pair<double, double>(*low, *high);
        };
        const auto [power_low, power_high] = spread(power);
        const auto [temp_low, temp_high] = spread(temperature);
        const auto [freq_low, freq_high] = spread(frequency);
        // Three standard deviations of noise (1.5, 1, 2) and the drift's 9, times the scale.
        EXPECT_GE(power_low, 1000 - noise * 4.5 - 0.5);
        EXPECT_LE(power_high, 1000 + noise * 4.5 + 0.5);
        EXPECT_GE(temp_low, 3500 - noise * 12 - 0.5);
        EXPECT_LE(temp_high, 3500 + noise * 12 + 0.5);
        EXPECT_GE(freq_low, -noise * 6 - 0.5);
        EXPECT_LE(freq_high, noise * 6 + 0.5);
        // The readings move exactly when there is noise.
        EXPECT_EQ(power_high > power_low, noise > 0);
        EXPECT_EQ(temp_high > temp_low, noise > 0);
        EXPECT_EQ(freq_high > freq_low, noise > 0);
    }
}

TEST(LaserModel, TheListsFollowTheOutputPower) {
    Laser laser(1);
    laser.write(reg::RESENA, kSena);
    laser.advance(1s);
    const std::vector<int> at10 = laser.list(reg::CURRENTS), temps10 = laser.list(reg::TEMPS);
    laser.write(reg::PWR, 1700);  // 5 times the light
    laser.advance(1s);
    const std::vector<int> at17 = laser.list(reg::CURRENTS), temps17 = laser.list(reg::TEMPS);
    EXPECT_GT(at17[0], 3 * at10[0]);
    EXPECT_GT(temps17[1], temps10[1] + 50);
    laser.write(reg::RESENA, 0);
    laser.advance(1s);
    EXPECT_LT(laser.list(reg::CURRENTS)[0], at10[0] / 2);  // what is left is the threshold share
}

TEST(LaserModel, TheSameSeedGivesTheSameReadingsForTheSameRequests) {
    const auto session = [](std::uint64_t seed) {
        Laser laser(1, seed);
        std::vector<std::int64_t> seen;
        laser.write(reg::RESENA, kSena);
        for (int i = 0; i < 20; ++i) {
            if (i == 5) laser.write(reg::CHANNEL, 7);
            if (i == 12) laser.write(reg::PWR, 800);
            laser.advance(37ms);
            seen.push_back(laser.signedRead(reg::OOP));
            seen.push_back(laser.signedRead(reg::CTEMP));
            seen.push_back(laser.frequencyMhz());
            for (int c : laser.list(reg::CURRENTS)) seen.push_back(c);
            seen.push_back(laser.pending());
        }
        return seen;
    };
    EXPECT_EQ(session(42), session(42));
    EXPECT_NE(session(42), session(43));
}
