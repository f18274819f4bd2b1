#pragma once
// Command-line options of valdane-cli.
#include <string>
#include <vector>

#include "programs/laser_options.h"
#include "programs/option_parser.h"

namespace valdane::programs {

struct CommandLine {
    using Action = programs::LineAction;
    Action action = Action::Run;
    bool simulate = false;  // serve COM1 from a virtual module inside this process
    programs::LaserSettings laser;  // how its laser strays (--noise, --seed; only with --simulate)
    std::string error;      // what was wrong when action is Fail
};

CommandLine parseCommandLine(const std::vector<std::string>& args);

// The text that --help prints.
std::string usageText(const std::string& program);

}  // namespace valdane::programs
