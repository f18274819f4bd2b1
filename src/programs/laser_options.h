#pragma once
// The options that set up the virtual laser of the programs that serve virtual devices
// (valdane-sim, and valdane-cli and valdane-run with --simulate): --noise X and --seed N.
#include <cstdint>
#include <cstddef>
#include <optional>
#include <string>

#include "programs/option_parser.h"

namespace valdane::programs {

struct LaserSettings {
    static constexpr double kMaxNoise = 100;
    double noise = 1;                    // the live laser; 0: the ideal one with fixed readings
    std::optional<std::uint64_t> seed;   // absent: a fresh one each run
    bool instant = false;                // --instant: replies at once rather than in the line's time
    bool given = false;                  // whether any of these options was on the command line

    // The seed to run with: the one given, or a fresh random one.
    std::uint64_t seedToUse() const;
};

// "--noise X": a number from 0 to kMaxNoise. "--seed N": a whole number from 0 to 2^64 - 1.
Option noiseOption(LaserSettings& settings);
Option seedOption(LaserSettings& settings);
// "--instant": the virtual devices answer at once instead of keeping the line's time.
Option instantOption(LaserSettings& settings);

// The lines of --help that say how the virtual devices keep the line's time and what --instant
// does, each indented by `indent` columns (the option's name is in the first line).
std::string pacingHelp(std::size_t indent);

}  // namespace valdane::programs
