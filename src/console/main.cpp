// valdane-cli: the Valdane CLI console.
//
// Start-up: options; the search paths; the version store; the command object `it`; then the
// application, whose main loop runs until the main window closes. On the way out the command
// object is dropped, which closes its port.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/init.h>

#include "console/app.h"
#include "console/command_line.h"
#include "console/config.h"
#include "console/console_namespace.h"
#include "console/python_session.h"
#include "console/simulation.h"
#include "console/version_check.h"

namespace py = pybind11;
using namespace valdane::console;

namespace {

int runConsole(int argc, char** argv, const CommandLine& options) {
    std::unique_ptr<Simulation> simulation;
    AppSettings settings;
    if (options.simulate) {
        try {
            simulation = std::make_unique<Simulation>();
        } catch (const std::exception& error) {
            std::cerr << "valdane-cli: the virtual module cannot start: " << error.what() << "\n";
            return 1;
        }
        settings.statusNote = wxString::FromUTF8(simulation->statusNote());
    }

    PythonSession python(argv[0]);
    try {
        PythonSession::extendSearchPaths();
        keepVersionFile();
        python.commandObject = createCommandObject();
    } catch (const std::exception& error) {
        std::cerr << "valdane-cli: cannot start: " << error.what() << "\n";
        return 1;
    }

    // The console draws nothing with OpenGL, but GTK sets up OpenGL at start to choose its
    // visuals, which loads the system's GL driver: tens of MB and a slower start for nothing.
    // Set after Python has started, so that programs started from the console do not inherit it.
    ::setenv("GDK_GL", "disable", 0);

    bool ranMainLoop = false;
    settings.mainLoopRan = &ranMainLoop;
    python.releaseGil();
    auto* app = new App(python, std::move(settings));
    wxApp::SetInstance(app);
    const int status = wxEntry(argc, argv);  // deletes the App
    python.reacquireGil();

    if (ranMainLoop) {
        try {
            py::module_::import("sys").attr("stdout").attr("flush")();
        } catch (py::error_already_set&) {
            // the process's stdout may be gone; the line below then fails quietly too
        }
        std::cout << "exited mainloop normally" << std::endl;
    }
    python.dropCommandObject();
    return ranMainLoop ? status : 1;
}

}  // namespace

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
    // Only the program name goes on to the toolkit: the options are ours.
    int toolkitArgc = 1;
    char* toolkitArgv[] = {argv[0], nullptr};
    return runConsole(toolkitArgc, toolkitArgv, options);
}
