// valdane-cli: the Valdane CLI console.
//
// Start-up: options; then the console program's start-up sequence (search paths, version store,
// the command object `it`, the application), whose main loop runs until the main window closes.
// On the way out the command object is dropped, which closes its port.
#include <chrono>
#include <exception>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/program_info.h"
#include "gui/console_program.h"
#include "programs/cli_command_line.h"
#include "sim/simulation.h"
#include "update/https_client.h"

using namespace valdane::gui;
using namespace valdane::programs;
namespace config = valdane::config;

int main(int argc, char** argv) {
    const std::string program = "valdane-cli";
    const CommandLine options =
        parseCommandLine(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
    switch (options.action) {
        case CommandLine::Action::ShowHelp:
            std::cout << usageText(program);
            return 0;
        case CommandLine::Action::ShowVersion:
            std::cout << program << " " << config::VERSION << "\n";
            return 0;
        case CommandLine::Action::Fail:
            std::cerr << program << ": " << options.error << "\n" << usageText(program);
            return 2;
        case CommandLine::Action::Run:
            break;
    }
    try {
        // The virtual devices live until the console has ended.
        std::unique_ptr<valdane::sim::Simulation> simulation;
        ProgramOptions programOptions;
        try {
            if (const auto timeout = valdane::update::httpsTimeoutFromEnvironment())
                programOptions.timings.httpsTimeout = *timeout;
        } catch (const std::invalid_argument& error) {
            // A mistyped setting of the version check is no reason to keep the console shut.
            std::cerr << program << ": " << error.what() << " The default, "
                      << std::chrono::duration<double>(programOptions.timings.httpsTimeout).count()
                      << " s, is used.\n";
        }
        if (options.simulate) {
            simulation = valdane::sim::Simulation::start(
                {options.laser.noise, options.laser.seedToUse(), {.instant = options.laser.instant}});
            programOptions.statusNote = simulation->statusNote();
        }
        ConsoleProgram console(argc > 0 ? argv[0] : program.c_str(), programOptions);
        return console.run();
    } catch (const std::exception& error) {
        std::cerr << program << ": " << error.what() << "\n";
        return 1;
    }
}
