#include "programs/cli_command_line.h"

#include "programs/option_parser.h"

namespace valdane::console {

CommandLine parseCommandLine(const std::vector<std::string>& args) {
    CommandLine result;
    programs::LineShape shape;
    shape.options = {programs::ending({"--help", "-h"}, programs::LineAction::ShowHelp),
                     programs::ending({"--version"}, programs::LineAction::ShowVersion),
                     programs::flag({"--simulate"}, programs::setTrue(result.simulate))};
    shape.unknownOption = [](const std::string& arg) { return "unknown option '" + arg + "'"; };
    const programs::LineOutcome outcome = programs::readLine(args, shape);
    result.action = outcome.action;
    result.error = outcome.error;
    return result;
}

std::string usageText(const std::string& program) {
    return "Usage: " + program +
           " [--simulate] [--help] [--version]\n"
           "\n"
           "Opens the Valdane CLI console: a Python console whose name `it` drives a tunable\n"
           "laser module over a serial port, for example it.connect(1) for COM1.\n"
           "\n"
           "Options:\n"
           "  --simulate   start a virtual laser module inside the program and map COM1 to it,\n"
           "               so that it.connect(1) works without hardware\n"
           "  --help       show this text and exit\n"
           "  --version    show the program version and exit\n"
           "\n"
           "COM ports: COMn (or the number n) opens the device named by the environment\n"
           "variable VALDANE_COM<n> when it is set, otherwise /dev/ttyS<n-1>.\n";
}

}  // namespace valdane::console
