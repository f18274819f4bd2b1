/*
 * Turns valdane-run's arguments into a RunCommandLine and supplies its help text.
 * parseRunCommandLine gives the shared line reader one handler per option, each writing straight
 * into the result it returns, and takes the single positional argument as the script file. After
 * the reader has seen the whole line, it adds two checks: that a file was given, and that the
 * laser options come with --simulate. The reader's action and error, or the ones those checks put
 * in their place, end up in the result.
 */
#include "programs/run_command_line.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "programs/option_parser.h"

namespace valdane::programs {

namespace {

// A pause in seconds: a number from 0 to kMaxTickSeconds.
bool parseSeconds(const std::string& text, double& seconds) {
    // The check is needed because strtod on an empty text returns 0 and leaves end at the start,
    // which is also the end, so without it an empty value would pass as 0 seconds.
    if (text.empty()) return false;
    char* end = nullptr;
    // errno is cleared so that only this call's range error counts; for example, "1e999" sets
    // ERANGE and is refused.
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    // The value must use up the whole text and be finite, from 0 to the maximum. So "1.5" passes,
    // "1.5s" stops at 's', "inf" and "nan" fail isfinite, and "86401" is over the limit.
    if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(value) || value < 0 ||
        value > RunCommandLine::kMaxTickSeconds)
        return false;
    // Written only on success, so a refused --tick leaves tickSeconds at its default.
    seconds = value;
    return true;
}

}  // namespace

RunCommandLine parseRunCommandLine(const std::vector<std::string>& args) {
    RunCommandLine result;
    // A separate flag, because an empty argument "" would leave result.file looking as if no file
    // had been given.
    bool haveFile = false;
    programs::LineShape shape;
    // The handlers hold references to result and to haveFile, so they write into this call's
    // locals while readLine runs.
    shape.options = {programs::ending({"--help", "-h"}, programs::LineAction::ShowHelp),
                     programs::ending({"--version"}, programs::LineAction::ShowVersion),
                     programs::flag({"--echo"}, programs::setTrue(result.echo)),
                     programs::flag({"--simulate"}, programs::setTrue(result.simulate)),
                     programs::noiseOption(result.laser), programs::seedOption(result.laser),
                     programs::instantOption(result.laser),
                     programs::valued({"--tick"}, [&](const std::string& value) -> std::optional<std::string> {
                         if (parseSeconds(value, result.tickSeconds)) return std::nullopt;
                         // The 86400 in this text repeats kMaxTickSeconds, so the two must change
                         // together.
                         return "--tick takes a number of seconds from 0 to 86400, not '" + value + "'";
                     })};
    shape.argument = [&](const std::string& arg) -> std::optional<std::string> {
        // A second positional argument is refused: "a.py b.py" fails with "one script file only,
        // not also 'b.py'".
        if (haveFile) return "one script file only, not also '" + arg + "'";
        result.file = arg;
        haveFile = true;
        return std::nullopt;
    };
    shape.unknownOption = [](const std::string& arg) { return "unknown option '" + arg + "'"; };
    shape.missingValue = [](const std::string& option) {
        // --tick gets its own wording so that the message names the unit.
        return option == "--tick" ? std::string("--tick needs a number of seconds") : option + " needs a value";
    };
    programs::LineOutcome outcome = programs::readLine(args, shape);
    // This only replaces Run, so help and version need no file and an earlier failure keeps its
    // own message.
    if (outcome.action == programs::LineAction::Run && !haveFile) {
        outcome = {programs::LineAction::Fail, "no script file given"};
    }
    // Checked after the whole line has been read, so the order does not matter: "--noise 0
    // --simulate f" passes just like "--simulate --noise 0 f".
    if (outcome.action == programs::LineAction::Run && result.laser.given && !result.simulate) {
        outcome = {programs::LineAction::Fail, "--noise, --seed and --instant go with --simulate"};
    }
    result.action = outcome.action;
    result.error = outcome.error;
    return result;
}

// The option lines between --seed and --help come from pacingHelp, the same helper that
// valdane-sim calls with 20.
std::string runUsageText() {
    return "Usage: valdane-run [--echo] [--tick SECONDS] [--simulate [--noise X] [--seed N] [--instant]] FILE\n"
           "\n"
           "Runs a script file of console statements without a window, as it.script(FILE) runs\n"
           "it in the Valdane CLI console: the same segments, run one after the other in a\n"
           "namespace that holds it, Register, ModuleBoundPacket and HostBoundPacket. Standard\n"
           "output gets the lines that the Script Output window would get; a segment's error\n"
           "goes to standard error and the run goes on with the next segment. After the last\n"
           "segment the run waits for the threads that the script started (not for daemon\n"
           "threads), as Python does before it ends.\n"
           "\n"
           "Options:\n"
           "  --echo           segment headers show the segment's text\n"
           "  --tick SECONDS   pause between segments, 0 to 86400 (default 1.0; 0 runs them\n"
           "                   back to back)\n"
           "  --simulate       serve the COM ports from virtual devices inside the program\n"
           "  --noise X        with --simulate: how far the virtual lasers stray from their set\n"
           "                   points, 0 to 100 (default 1: readings with noise and drift that\n"
           "                   settle after a change; 0: readings exactly at the set points)\n"
           "  --seed N         with --simulate: seed of that noise (default: a fresh one each run)\n" +
           pacingHelp(19) +
           "  --help           show this text and exit\n"
           "  --version        show the program version and exit\n"
           "\n"
           "The script file must be a regular file of UTF-8 text of at most 4 MiB.\n"
           "\n"
           "Exit status: 0 when every segment ran clean, 1 when a segment raised (or exited with\n"
           "a non-zero status), 2 for a usage error or a script file that cannot be read (missing,\n"
           "not a regular file, unreadable, not UTF-8, over 4 MiB), 130 when interrupted (Ctrl+C,\n"
           "which also ends a wait on the serial line or for the script's threads).\n"
           "\n"
           "COM ports: COMn (or the number n) opens the device named by the environment\n"
           "variable VALDANE_COM<n> when it is set, otherwise /dev/ttyS<n-1>.\n";
}

}  // namespace valdane::programs
