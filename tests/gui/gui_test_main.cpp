// Starts the console in this process as valdane-cli does (with a virtual module on COM1), runs
// the GUI tests against it, then closes it as the user would.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>

#include "console/console_namespace.h"
#include "console/python_session.h"
#include "console/simulation.h"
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
    ::setenv("GDK_GL", "disable", 1);
    std::filesystem::current_path(root / "work");

    gui_test::Environment& env = gui_test::environment();
    env.workDir = (root / "work").string();
    env.historyFile = (root / "config" / "valdane-cli" / "history").string();

    int status = 1;
    {
        console::Simulation simulation;
        console::PythonSession python(argv[0]);
        console::PythonSession::extendSearchPaths();
        python.commandObject = console::createCommandObject();
        python.releaseGil();

        console::AppSettings settings;
        settings.statusNote = wxString::FromUTF8(simulation.statusNote());
        auto* app = new console::App(python, settings);
        wxApp::SetInstance(app);
        int wxArgc = 1;
        char* wxArgv[] = {argv[0], nullptr};
        if (!wxEntryStart(wxArgc, wxArgv)) {
            std::cerr << "cannot start the toolkit (is there a display?)\n";
            return 1;
        }
        {
            wxGUIEventLoop loop;
            wxEventLoopActivator activate(&loop);
            if (app->CallOnInit()) {
                env.app = app;
                gui_test::pump();
                env.firstText = gui_test::shell().allText();
                status = RUN_ALL_TESTS();
                if (app->ostraFrame) app->ostraFrame->Close(true);
                gui_test::pump();
            } else {
                std::cerr << "the console did not start\n";
            }
            app->OnExit();
        }
        wxEntryCleanup();
        python.reacquireGil();
        python.dropCommandObject();
    }
    std::error_code ignored;
    std::filesystem::current_path("/", ignored);
    std::filesystem::remove_all(root, ignored);
    return status;
}
