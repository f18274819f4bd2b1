/*
 * Reads a command line against a table of options in one left-to-right pass, stopping at the first
 * failure or at an ending option. A value comes either after '=' in the same argument or from the
 * next argument. Words that are not options go to the shape's argument handler when it has one.
 * After '--', every later argument goes to that handler.
 */
#include "programs/option_parser.h"

#include <algorithm>

namespace valdane::programs {

namespace {

// The first option carrying the name wins, so a name listed in two options reaches only the first.
const Option* find(const LineShape& shape, const std::string& name) {
    for (const Option& option : shape.options) {
        if (std::find(option.names.begin(), option.names.end(), name) != option.names.end()) return &option;
    }
    return nullptr;
}

LineOutcome failure(std::string error) { return {LineAction::Fail, std::move(error)}; }

}  // namespace

Option flag(std::vector<std::string> names, Apply apply) {
    Option option;
    option.names = std::move(names);
    option.apply = std::move(apply);
    return option;
}

Option valued(std::vector<std::string> names, Apply apply) {
    Option option = flag(std::move(names), std::move(apply));
    option.takesValue = true;
    return option;
}

Option ending(std::vector<std::string> names, LineAction action) {
    Option option;
    option.names = std::move(names);
    option.ends = action;
    return option;
}

Apply setTrue(bool& target) {
    return [&target](const std::string&) {
        target = true;
        return std::optional<std::string>();
    };
}

LineOutcome readLine(const std::vector<std::string>& args, const LineShape& shape) {
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-" does not look like an option, so it goes to the argument handler.
        const bool looksLikeOption = arg.size() > 1 && arg[0] == '-';
        if (shape.argument && (optionsEnded || !looksLikeOption)) {
            if (auto error = shape.argument(arg)) return failure(*error);
            continue;
        }
        // "--" ends the options only when the shape takes arguments. Otherwise it is looked up
        // like any option and, unless listed, reported as unknown.
        if (shape.argument && arg == "--") {
            optionsEnded = true;
            continue;
        }
        // "--name=value" gives a value option its value in the same argument.
        std::string name = arg;
        std::optional<std::string> inlineValue;
        // The split applies only when the part before '=' names a value option. "--simulate=1"
        // stays whole and is reported as unknown.
        if (const auto eq = arg.find('='); arg.starts_with("--") && eq != std::string::npos) {
            const Option* option = find(shape, arg.substr(0, eq));
            if (option && option->takesValue) {
                name = arg.substr(0, eq);
                inlineValue = arg.substr(eq + 1);
            }
        }
        const Option* option = find(shape, name);
        if (!option) return failure(shape.unknownOption(arg));
        // Returns at once, so later arguments are never examined: "--help --bogus" shows help,
        // while "--bogus --help" fails first.
        if (option->ends) return {*option->ends, {}};
        std::string value;
        if (option->takesValue) {
            if (inlineValue) {
                value = *inlineValue;
            } else {
                // A value option in last place fails. Otherwise the next argument is taken as its
                // value, even one starting with '-'.
                if (i + 1 == args.size()) return failure(shape.missingValue(name));
                value = args[++i];
            }
        }
        if (option->apply) {
            if (auto error = option->apply(value)) return failure(*error);
        }
    }
    // The default outcome: Run with no error.
    return {};
}

}  // namespace valdane::programs
