#pragma once
// Command-line options of valdane-run.
#include <string>
#include <vector>

#include "programs/laser_options.h"
#include "programs/option_parser.h"

namespace valdane::programs {

struct RunCommandLine {
    // The longest pause between segments: a day (a longer one is a typing error).
    static constexpr double kMaxTickSeconds = 86400;
    using Action = programs::LineAction;
    Action action = Action::Run;
    bool echo = false;         // segment headers show the segment's text
    double tickSeconds = 1.0;  // pause between segments
    bool simulate = false;     // serve the COM ports from virtual devices
    programs::LaserSettings laser;  // how their lasers stray (--noise, --seed; only with --simulate)
    std::string file;          // the script file
    std::string error;         // what was wrong when action is Fail
};

RunCommandLine parseRunCommandLine(const std::vector<std::string>& args);

// The text that --help prints.
std::string runUsageText();

}  // namespace valdane::programs
