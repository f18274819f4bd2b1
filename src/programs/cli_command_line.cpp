/*
 * Reads the valdane-cli command line and writes its help text. The option callbacks write straight
 * into the CommandLine being returned, so result is built before the table that refers to it. The
 * shape has no argument handler, so every word that is not an option is reported as an unknown
 * option. After reading, laser options given without --simulate turn a Run into a Fail.
 */
#include "programs/cli_command_line.h"

#include "programs/option_parser.h"

namespace valdane::programs {

CommandLine parseCommandLine(const std::vector<std::string>& args) {
    CommandLine result;
    // Its callbacks capture result by reference and are used only within readLine below.
    programs::LineShape shape;
    shape.options = {programs::ending({"--help", "-h"}, programs::LineAction::ShowHelp),
                     programs::ending({"--version"}, programs::LineAction::ShowVersion),
                     programs::flag({"--simulate"}, programs::setTrue(result.simulate)),
                     programs::noiseOption(result.laser), programs::seedOption(result.laser),
                     programs::instantOption(result.laser)};
    shape.unknownOption = [](const std::string& arg) { return "unknown option '" + arg + "'"; };
    shape.missingValue = [](const std::string& option) { return option + " needs a value"; };
    programs::LineOutcome outcome = programs::readLine(args, shape);
    // Checked after the whole line is read, so order does not matter: "--seed 5 --simulate" is
    // accepted. Help and version requests skip this check because their action is not Run.
    if (outcome.action == programs::LineAction::Run && result.laser.given && !result.simulate)
        outcome = {programs::LineAction::Fail, "--noise, --seed and --instant go with --simulate"};
    result.action = outcome.action;
    result.error = outcome.error;
    return result;
}

std::string usageText(const std::string& program) {
    // The help text includes the --instant lines from pacingHelp, indented 15 columns to line up
    // with the other option descriptions.
    return "Usage: " + program +
           " [--simulate [--noise X] [--seed N] [--instant]] [--help] [--version]\n"
           "\n"
           "Opens the Valdane CLI console: a Python console whose name `it` drives a tunable\n"
           "laser module over a serial port, for example it.connect(1) for COM1.\n"
           "\n"
           "Options:\n"
           "  --simulate   serve three COM ports from virtual devices inside the program, so\n"
           "               that everything can be tried without hardware: COM1 a laser module\n"
           "               (it.connect(1)), COM2 a chassis controller with units in slots 1 to\n"
           "               4 (it.connectCalvix(2), it.connectOrlo(2, 1, 3, 1)), COM3 an optical\n"
           "               amplifier (it.connectAmbrel(3)); the status bar says so\n"
           "  --noise X    with --simulate: how far the virtual lasers stray from their set\n"
           "               points, 0 to 100 (default 1: readings with noise and drift that\n"
           "               settle after a change; 0: readings exactly at the set points)\n"
           "  --seed N     with --simulate: seed of that noise (default: a fresh one each run)\n" +
           pacingHelp(15) +
           "  --help       show this text and exit\n"
           "  --version    show the program version and exit\n"
           "\n"
           "COM ports: COMn (or the number n) opens the device named by the environment\n"
           "variable VALDANE_COM<n> when it is set, otherwise /dev/ttyS<n-1>.\n";
}

}  // namespace valdane::programs
