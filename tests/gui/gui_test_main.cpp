// Starts the console in this process as valdane-cli does (with a virtual module on COM1), runs
// the GUI tests against it, then closes it as the user would.
#include <gtest/gtest.h>
#include <pybind11/pybind11.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>

#include <wx/statusbr.h>

#include "gui/console_program.h"
#include "gui/script_window.h"
#include "sim/simulation.h"
#include "gui_environment.h"

using namespace valdane;

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);

    char pattern[] = "/tmp/valdane-gui-XXXXXX";
    const char* temp = ::mkdtemp(pattern);
    if (!temp) {
        std::cerr << "cannot make a temporary folder\n";
        return 1;
    }
    const std::filesystem::path root = temp;
    std::filesystem::create_directories(root / "work");
    ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    ::unsetenv("PYTHONSTARTUP");
    // The toolkit's dialogs keep their settings in memory: there is no desktop session to keep
    // them (which it would say on the terminal at every change).
    ::setenv("GSETTINGS_BACKEND", "memory", 1);
    std::filesystem::current_path(root / "work");

    gui_test::Environment& env = gui_test::environment();
    env.workDir = (root / "work").string();
    env.historyFile = (root / "config" / "valdane-cli" / "history").string();

    int status = 1;
    {
        // Started as valdane-cli starts, with --simulate --noise 0, in this process: the tests
        // compare readings with the set points.
        const auto simulation = sim::Simulation::start({.noise = 0});
        gui::ProgramOptions options;
        options.statusNote = simulation->statusNote();
        // Short waits: the script tests step through many ticks.
        options.timings.scriptTick = std::chrono::milliseconds(100);
        options.timings.httpsTimeout = std::chrono::milliseconds(500);
        env.timings = options.timings;
        gui::ConsoleProgram program(argv[0], options);
        if (gui::App* app = program.startInProcess()) {
            env.app = app;
            gui_test::pump();
            env.firstText = gui_test::shell().allText();
            env.firstStatusText = app->ostraFrame->GetStatusBar()->GetStatusText(0).utf8_string();
            env.scriptWindowShownAtStart = app->scriptWindow->IsShown();
            env.scriptCounterAtStart = app->scriptWindow->counter;
            gui_test::withGil([&env] {
                env.matplotlibLoadedAtStart =
                    pybind11::module_::import("sys").attr("modules").contains(pybind11::str("matplotlib"));
            });
            status = RUN_ALL_TESTS();
        }
        program.stopInProcess();
    }
    std::error_code ignored;
    std::filesystem::current_path("/", ignored);
    std::filesystem::remove_all(root, ignored);
    return status;
}
