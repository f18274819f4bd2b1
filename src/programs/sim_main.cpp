// valdane-sim: a virtual laser module (or, with --chassis, a chassis controller with units; with
// --amplifier, an optical amplifier) on a
// pseudo-terminal. Prints the device path as the first line of standard output, then serves until
// SIGINT, SIGTERM or SIGHUP (exit status 0).
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/program_info.h"
#include "programs/laser_options.h"
#include "programs/option_parser.h"
#include "sim/virtual_amplifier.h"
#include "sim/virtual_chassis.h"
#include "sim/virtual_module.h"

namespace {

// The help text is split into a head and a tail so that usage() can put the pacingHelp lines
// between --check-ms and --chassis.
constexpr const char* kUsageHead =
    "Usage: valdane-sim [options]\n"
    "Runs a virtual laser module on a pseudo-terminal and prints its device path on the first line.\n"
    "With --chassis it runs a chassis controller at 115200 baud instead, with units in slots 1 to 4\n"
    "of chassis 1, device 1 (connect with it.connectCalvix(n) or it.connectOrlo(n, 1, slot, 1)).\n"
    "Open that path as the module's serial port (for COM<n>, set VALDANE_COM<n> to it).\n"
    "Stops on Ctrl+C, SIGTERM or SIGHUP.\n"
    "\n"
    "Options:\n"
    "  --baud N          module rate: 9600 (default), 19200, 38400, 57600 or 115200\n"
    "  --devtyp TEXT     device type string (default \"CW ITLA\")\n"
    "  --mfgr TEXT       manufacturer string\n"
    "  --model TEXT      model string\n"
    "  --serno TEXT      serial number string\n"
    "  --mfgdate TEXT    manufacturing date string\n"
    "  --release TEXT    release string\n"
    "  --relback TEXT    release backwards compatibility string\n"
    "  --noise X         how far the laser strays from its set points, 0 to 100 (default 1): scales\n"
    "                    the noise and drift of its readings (frequency, power, temperature, the\n"
    "                    currents and temperatures lists); the output power settles within\n"
    "                    about 0.5 s of a change, a tune within about 0.4 s (NOP reports them\n"
    "                    pending meanwhile), and the lists follow the output power. 0: the ideal laser,\n"
    "                    whose readings are exactly its set points and change at once\n"
    "  --seed N          seed of the noise (default: a fresh one, shown on standard error); the\n"
    "                    same seed and requests give the same noise\n"
    "  --pending-ms N    how long NOP reports a tuning operation pending (default 0)\n"
    "  --check-ms N      how long a firmware image check stays pending (default 300)\n"
    ;
constexpr const char* kUsageTail =
    "  --chassis         serve a chassis controller; the options above set up its units\n"
    "  --password TEXT   the controller's password (default: VALDANE_BRIDGE_PASSWORD, else marigold)\n"
    "  --amplifier       serve an optical amplifier instead: the \":SYSTEM:\" text commands at 9600 baud\n"
    "  --labels W,P,S,M  the amplifier's reply labels for the wavelength, power, serial and model\n"
    "                    queries (default WL,PWR,SN,MODEL)\n"
    "  --help            show this text\n"
    "  --version         show the program version and exit\n";

// The option texts, with the line's time that the programs with --simulate describe alike.
std::string usage() { return kUsageHead + valdane::programs::pacingHelp(20) + kUsageTail; }

// Everything parse reads. The module options also become the unit options when --chassis is given.
struct Settings {
    valdane::sim::Options options;
    // The laser options as read; parse copies them into options and into amplifier_options only
    // after the whole line has been read.
    valdane::programs::LaserSettings laser;
    bool chassis = false;
    bool amplifier = false;
    valdane::sim::AmplifierOptions amplifier_options;
    // --help and --version are plain flags here, so the rest of the line is still read and
    // checked. "--help --baud 7" fails on the rate and exits with 2 instead of printing the help.
    bool help = false;
    bool version = false;
    // Starts as bridgePassword() when Settings is made; --password overwrites it.
    std::string password = valdane::bridgePassword();
};

// A whole number of at most 9 digits, or the error text.
std::optional<std::string> number(const char* option, const std::string& text, unsigned long& value) {
    // Only digits are allowed, so "+9600", " 9600" and "0x10" are refused while "09600" reads as
    // 9600. Nine digits at most keep the value below 10^9, so stoul cannot throw and the value
    // fits an unsigned 32-bit baud.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 9)
        return std::string(option) + " needs a whole number, not \"" + text + "\"";
    // stoul cannot fail here, because the text was already checked to be 1 to 9 digits.
    value = std::stoul(text);
    return std::nullopt;
}

// The settings, or the error text of a usage error.
std::optional<std::string> parse(const std::vector<std::string>& args, Settings& settings) {
    namespace line = valdane::programs;
    valdane::sim::Options& options = settings.options;
    // Makes a handler that stores the value as given. It holds a reference to its target, which is
    // a member of settings and lives through readLine.
    const auto text = [](std::string& target) {
        return [&target](const std::string& value) {
            target = value;
            return std::optional<std::string>();
        };
    };
    // Like text, but the value must pass number(); on an error the target keeps its earlier value
    // and the error text goes back to the reader.
    const auto milliseconds = [](const char* option, std::chrono::milliseconds& target) {
        return [option, &target](const std::string& value) {
            unsigned long n = 0;
            auto error = number(option, value, n);
            if (!error) target = std::chrono::milliseconds(n);
            return error;
        };
    };
    line::LineShape shape;
    shape.options = {
        line::flag({"--help", "-h"}, line::setTrue(settings.help)),
        line::flag({"--version"}, line::setTrue(settings.version)),
        line::flag({"--chassis"}, line::setTrue(settings.chassis)),
        line::flag({"--amplifier"}, line::setTrue(settings.amplifier)),
        line::valued({"--baud"},
                     [&](const std::string& value) {
                         unsigned long n = 0;
                         auto error = number("--baud", value, n);
                         // Any whole number is stored here. The allowed rates are checked once the
                         // whole line has been read, so "fast" gets the whole-number message and
                         // 4800 gets the list of rates.
                         if (!error) options.baud = static_cast<unsigned>(n);
                         return error;
                     }),
        line::valued({"--devtyp"}, text(options.devtyp)),
        line::valued({"--mfgr"}, text(options.mfgr)),
        line::valued({"--model"}, text(options.model)),
        line::valued({"--serno"}, text(options.serno)),
        line::valued({"--mfgdate"}, text(options.mfgdate)),
        line::valued({"--release"}, text(options.release)),
        line::valued({"--relback"}, text(options.relback)),
        line::noiseOption(settings.laser),
        line::seedOption(settings.laser),
        line::instantOption(settings.laser),
        line::valued({"--pending-ms"}, milliseconds("--pending-ms", options.pending_time)),
        line::valued({"--check-ms"}, milliseconds("--check-ms", options.image_check_time)),
        line::valued({"--password"}, text(settings.password)),
        line::valued({"--labels"},
                     [&](const std::string& value) {
                         const auto labels = valdane::sim::parseAmplifierLabels(value);
                         // Labels are stored only when all four parse; otherwise the earlier
                         // labels stay and the reader gets the error text.
                         if (labels) settings.amplifier_options.labels = *labels;
                         return labels ? std::optional<std::string>()
                                       : "--labels needs four labels separated by commas (such as WL,PWR,SN,MODEL), "
                                         "each without blanks or \";\", not \"" + value + "\"";
                     }),
    };
    shape.unknownOption = [](const std::string& arg) { return "unknown option " + arg; };
    shape.missingValue = [](const std::string& option) { return option + " needs a value"; };
    const line::LineOutcome outcome = line::readLine(args, shape);
    // The reader's error goes back as is; main prints it followed by the usage.
    if (outcome.action == line::LineAction::Fail) return outcome.error;
    // This checks the final rate, including the default, after every --baud on the line; the last
    // one given wins.
    if (!valdane::sim::baudCode(options.baud))
        return "--baud must be 9600, 19200, 38400, 57600 or 115200, not " + std::to_string(options.baud);
    options.noise = settings.laser.noise;
    // seedToUse is called once and its result stored, so the seed that laserNote prints is the one
    // the device uses, and that run can be repeated.
    options.seed = settings.laser.seedToUse();
    options.pace.instant = settings.laser.instant;
    // The amplifier follows the same pacing (--instant) as the module.
    settings.amplifier_options.pace = options.pace;
    return std::nullopt;
}

// How the laser strays, for the start-up line: enough to run it again the same way.
std::string laserNote(const valdane::sim::Options& options) {
    // For noise 1 and seed 42 the note is " (noise 1, seed 42)", using the stream's default
    // formatting of the noise.
    std::ostringstream note;
    note << " (noise " << options.noise << ", seed " << options.seed << ")";
    return note.str();
}

// Announces the device, serves until a stop signal, and returns the exit status.
template <class Device>
int serve(Device& device, const std::string& what, unsigned baud, const sigset_t& stop_signals) {
    std::cout << device.devicePath() << std::endl;  // endl flushes: a parent process waits for this line
    // The status line goes to standard error so that standard output carries only the path.
    std::cerr << "valdane-sim: " << what << " on " << device.devicePath() << " at " << baud
              << " baud; stop with Ctrl+C\n";
    int signal_number = 0;
    // Returns once one of the blocked stop signals arrives; which one it was makes no difference.
    sigwait(&stop_signals, &signal_number);
    // The server is stopped before its error is read, so any error it recorded while serving is
    // reported and the exit status becomes 1.
    device.stop();
    if (std::string error = device.serverError(); !error.empty()) {
        std::cerr << "valdane-sim: " << error << "\n";
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Settings settings;
    // argv[0] is skipped only when there is one, so an empty argv gives an empty argument list.
    if (auto error = parse(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc), settings)) {
        std::cerr << "valdane-sim: " << *error << "\n\n" << usage();
        return 2;
    }
    // Help is checked before version, so a line with both prints the help.
    if (settings.help) {
        std::cout << usage();
        return 0;
    }
    if (settings.version) {
        std::cout << "valdane-sim " << valdane::config::VERSION << "\n";
        return 0;
    }

    // Block the stop signals before the server thread starts, so that it inherits the mask and the
    // main thread alone takes them in sigwait().
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGHUP);
    // With these signals blocked, Ctrl+C, SIGTERM and SIGHUP no longer end the process by their
    // default action; they wait for sigwait.
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    try {
        // The amplifier is checked first, so --amplifier with --chassis serves the amplifier. This
        // branch waits for the signal itself and returns 0, and the device is left to its
        // destructor at the end of the block.
        if (settings.amplifier) {
            valdane::sim::VirtualAmplifier device(settings.amplifier_options);
            std::cout << device.devicePath() << std::endl;  // endl flushes: a parent process waits for this line
            std::cerr << "valdane-sim: amplifier serving on " << device.devicePath() << " at "
                      << valdane::sim::AmplifierState::kBaud << " baud; stop with Ctrl+C\n";
            int signal_number = 0;
            sigwait(&stop_signals, &signal_number);
            return 0;
        }
        if (settings.chassis) {
            // All units share the module options; the controller serves at VirtualChassis::kBaud
            // whatever --baud says.
            valdane::sim::ChassisOptions chassis_options;
            chassis_options.unit = settings.options;
            chassis_options.password = settings.password;
            valdane::sim::VirtualChassis chassis(chassis_options);
            return serve(chassis, "a chassis controller with units in slots 1 to 4" + laserNote(settings.options),
                         valdane::sim::VirtualChassis::kBaud, stop_signals);
        }
        valdane::sim::VirtualModule module(settings.options);
        return serve(module, "a laser module" + laserNote(settings.options), settings.options.baud, stop_signals);
    } catch (const std::exception& e) {
        std::cerr << "valdane-sim: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
