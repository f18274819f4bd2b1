#include "programs/cli_command_line.h"

namespace valdane::console {

CommandLine parseCommandLine(const std::vector<std::string>& args) {
    CommandLine result;
    for (const std::string& arg : args) {
        if (arg == "--help" || arg == "-h") {
            result.action = CommandLine::Action::ShowHelp;
            return result;
        }
        if (arg == "--version") {
            result.action = CommandLine::Action::ShowVersion;
            return result;
        }
        if (arg == "--simulate") {
            result.simulate = true;
            continue;
        }
        result.action = CommandLine::Action::Fail;
        result.error = "unknown option '" + arg + "'";
        return result;
    }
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
