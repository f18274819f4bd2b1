#include "programs/run_command_line.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace valdane::console {

namespace {

// A pause in seconds: a number from 0 to kMaxTickSeconds.
bool parseSeconds(const std::string& text, double& seconds) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(value) || value < 0 ||
        value > RunCommandLine::kMaxTickSeconds)
        return false;
    seconds = value;
    return true;
}

RunCommandLine fail(std::string error) {
    RunCommandLine result;
    result.action = RunCommandLine::Action::Fail;
    result.error = std::move(error);
    return result;
}

}  // namespace

RunCommandLine parseRunCommandLine(const std::vector<std::string>& args) {
    RunCommandLine result;
    bool haveFile = false;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
            if (arg == "--") {
                optionsEnded = true;
            } else if (arg == "--help" || arg == "-h") {
                result.action = RunCommandLine::Action::ShowHelp;
                return result;
            } else if (arg == "--version") {
                result.action = RunCommandLine::Action::ShowVersion;
                return result;
            } else if (arg == "--echo") {
                result.echo = true;
            } else if (arg == "--simulate") {
                result.simulate = true;
            } else if (arg == "--tick" || arg.starts_with("--tick=")) {
                std::string value;
                if (arg == "--tick") {
                    if (i + 1 == args.size()) return fail("--tick needs a number of seconds");
                    value = args[++i];
                } else {
                    value = arg.substr(7);
                }
                if (!parseSeconds(value, result.tickSeconds)) {
                    return fail("--tick takes a number of seconds from 0 to 86400, not '" + value + "'");
                }
            } else {
                return fail("unknown option '" + arg + "'");
            }
            continue;
        }
        if (haveFile) return fail("one script file only, not also '" + arg + "'");
        result.file = arg;
        haveFile = true;
    }
    if (!haveFile) return fail("no script file given");
    return result;
}

std::string runUsageText() {
    return "Usage: valdane-run [--echo] [--tick SECONDS] [--simulate] FILE\n"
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

}  // namespace valdane::console
