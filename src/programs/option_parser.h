#pragma once
// The one shape of the programs' command lines: a table of options, each a name, whether it
// takes a value (as "--name VALUE" or "--name=VALUE") and what to do with it; and, for programs
// that take them, what to do with the other arguments ("--" ends the options). Each program
// keeps its own texts for the mistakes that all of them can meet.
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace valdane::programs {

enum class LineAction { Run, ShowHelp, ShowVersion, Fail };

// What an option or an argument does with its value; the error text when it refuses it.
using Apply = std::function<std::optional<std::string>(const std::string& value)>;

struct Option {
    std::vector<std::string> names;  // "--tick", or "--help" and "-h"
    bool takesValue = false;
    Apply apply;                     // for a flag, called with ""
    // A flag that ends the reading at once with this action (--help, --version).
    std::optional<LineAction> ends;
};

// The three kinds of option.
Option flag(std::vector<std::string> names, Apply apply);
Option valued(std::vector<std::string> names, Apply apply);
Option ending(std::vector<std::string> names, LineAction action);

// What a flag usually does: set its switch.
Apply setTrue(bool& target);

struct LineShape {
    std::vector<Option> options;
    // The arguments that are not options; without it every such argument is an unknown option.
    Apply argument;
    std::function<std::string(const std::string& arg)> unknownOption;
    std::function<std::string(const std::string& option)> missingValue;
};

struct LineOutcome {
    LineAction action = LineAction::Run;
    std::string error;  // when action is Fail
};

LineOutcome readLine(const std::vector<std::string>& args, const LineShape& shape);

}  // namespace valdane::programs
