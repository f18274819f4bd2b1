/*
 * Builds the options that configure the virtual laser. Each callback writes into the LaserSettings
 * it was given by reference, so that object must outlive the reading. Each one also sets given,
 * which lets a program demand --simulate. Values are read with from_chars, which takes no leading
 * '+' or spaces, and the whole text must be consumed.
 */
#include "programs/laser_options.h"

#include <charconv>
#include <cmath>
#include <random>

namespace valdane::programs {

std::uint64_t LaserSettings::seedToUse() const {
    if (seed) return *seed;
    std::random_device device;
    // Two draws fill the upper and lower halves of the 64-bit seed.
    return std::uint64_t{device()} << 32 | device();
}

Option noiseOption(LaserSettings& settings) {
    return valued({"--noise"}, [&settings](const std::string& text) -> std::optional<std::string> {
        double value = 0;
        const char* end = text.data() + text.size();
        const auto [stop, error] = std::from_chars(text.data(), end, value);
        // Refuses empty text, trailing characters like "1x", inf and nan, and anything outside 0
        // to 100. Both "2.5" and "1e1" (10) are taken.
        if (text.empty() || error != std::errc() || stop != end || !std::isfinite(value) || value < 0 ||
            value > LaserSettings::kMaxNoise)
            return "--noise takes a number from 0 to 100, not '" + text + "'";
        settings.noise = value;
        settings.given = true;
        return std::nullopt;
    });
}

Option seedOption(LaserSettings& settings) {
    return valued({"--seed"}, [&settings](const std::string& text) -> std::optional<std::string> {
        std::uint64_t value = 0;
        const char* end = text.data() + text.size();
        const auto [stop, error] = std::from_chars(text.data(), end, value);
        // A minus sign, or a number above 18446744073709551615, makes from_chars fail, so it is
        // refused here.
        if (text.empty() || error != std::errc() || stop != end)
            return "--seed takes a whole number from 0 to 18446744073709551615, not '" + text + "'";
        settings.seed = value;
        settings.given = true;
        return std::nullopt;
    });
}

Option instantOption(LaserSettings& settings) {
    return flag({"--instant"}, [&settings](const std::string&) -> std::optional<std::string> {
        settings.instant = true;
        settings.given = true;
        return std::nullopt;
    });
}

std::string pacingHelp(std::size_t indent) {
    const std::string pad(indent, ' ');
    const auto at = [&](const std::string& head, const std::string& text) {
        std::string line = "  " + head;
        // Pads the head to indent columns, or cuts it there, so its text starts in the same column
        // as the continuation lines indented by pad.
        line.resize(indent, ' ');
        return line + text + "\n";
    };
    return at("--instant", "virtual devices answer at once; by default they keep the line's time:") +
           pad + "each reply starts 1 ms (the device's processing time) after the request's last\n" +
           pad + "character and its characters leave at the line's rate, 10 bits each (8 of them\n" +
           pad + "per register exchange: 120 exchanges/s at most at 9600 baud, 1440 at 115200)\n";
}

}  // namespace valdane::programs
