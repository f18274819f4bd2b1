#include "gui/console_program.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <stdexcept>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>

#include "gui/ostra_frame.h"
#include "gui/version_check_dialogs.h"
#include "interpreter/program_end.h"
#include "interpreter/statement_runner.h"

namespace py = pybind11;

namespace valdane::gui {

ConsoleProgram::ConsoleProgram(const char* programPath, ProgramOptions options)
    : programPath_(programPath),
      options_(std::move(options)),
      python_(programPath) {
    try {
        python_.prepare(link_, &keepVersionFile);
    } catch (const std::exception& error) {
        throw std::runtime_error(std::string("cannot start: ") + error.what());
    }
    // The console draws nothing with OpenGL, but GTK sets up OpenGL at start to choose its
    // visuals, which loads the system's GL driver: tens of MB and a slower start for nothing.
    // Set after Python has started, so that programs started from the console do not inherit it.
    ::setenv("GDK_GL", "disable", 0);
    // The GUI thread holds the GIL only while it runs Python.
    python_.releaseGil();
}

ConsoleProgram::~ConsoleProgram() {
    if (toolkitStarted_) stopInProcess();
    if (scriptAbandoned_ || interpreter::StatementRunner::anyAbandoned()) {
        // A segment or a statement may still run Python on its thread: the interpreter is not
        // ended under it.
        python_.abandon();
        return;
    }
    python_.reacquireGil();
    if (!endOwnThreads()) {
        python_.abandon();
        return;
    }
    python_.dropCommandObject();
}

bool ConsoleProgram::endOwnThreads() {
    if (threadsEnded_) return true;
    const std::vector<std::string> left = interpreter::endPythonThreads(interpreter::kThreadEndLimit);
    for (const std::string& what : left) {
        std::cerr << interpreter::leftBehindLine(what + " (it did not end within " +
                                    std::to_string(interpreter::kThreadEndLimit.count() / 1000) + " s)");
    }
    threadsEnded_ = left.empty();
    return threadsEnded_;
}

App* ConsoleProgram::createApp(bool* mainLoopRan, bool catchTerminalInterrupt) {
    AppSettings settings;
    settings.mainLoopRan = mainLoopRan;
    settings.scriptAbandoned = &scriptAbandoned_;
    settings.catchTerminalInterrupt = catchTerminalInterrupt;
    settings.shellOptions = options_.shellOptions;
    settings.timings = options_.timings;
    if (!options_.statusNote.empty()) settings.statusNote = wxString::FromUTF8(options_.statusNote);
    app_ = new App(python_, link_, std::move(settings));
    wxApp::SetInstance(app_);
    return app_;
}

int ConsoleProgram::run() {
    // Only the program name goes on to the toolkit: the options are ours.
    int argc = 1;
    char* argv[] = {programPath_.data(), nullptr};
    bool ranMainLoop = false;
    createApp(&ranMainLoop, true);
    const int status = wxEntry(argc, argv);  // deletes the App
    app_ = nullptr;
    if (interpreter::StatementRunner::anyAbandoned()) {
        // A statement that did not end on interrupt still runs: the process ends without
        // waiting for it (the system closes the port).
        std::cout << "exited mainloop normally" << std::endl;
        std::cerr << interpreter::leftBehindLine("the statement that ran (it did not end when interrupted)");
        std::_Exit(status);
    }
    python_.reacquireGil();
    if (ranMainLoop) {
        try {
            py::module_::import("sys").attr("stdout").attr("flush")();
        } catch (py::error_already_set&) {
            // the process's stdout may be gone; the line below then fails quietly too
        }
        std::cout << "exited mainloop normally" << std::endl;
    }
    if (scriptAbandoned_) {
        // A script segment still runs on the tick's thread and does not keep the program alive:
        // the process ends here, without ending the interpreter under it. The port closes with
        // the process.
        std::cerr << interpreter::leftBehindLine("a script segment (it did not end within 0.5 s)");
        std::fflush(nullptr);
        std::_Exit(ranMainLoop ? status : 1);
    }
    // Python's end would wait for the render thread without limit: the program's own threads
    // are waited for here, and one that has not ended is left to the process's end.
    if (!endOwnThreads()) {
        std::fflush(nullptr);
        std::_Exit(ranMainLoop ? status : 1);
    }
    python_.dropCommandObject();
    return ranMainLoop ? status : 1;
}

App* ConsoleProgram::startInProcess() {
    int argc = 1;
    char* argv[] = {programPath_.data(), nullptr};
    App* app = createApp();
    if (!wxEntryStart(argc, argv)) {
        std::cerr << "cannot start the toolkit (is there a display?)\n";
        return nullptr;
    }
    toolkitStarted_ = true;
    loop_.reset(new wxGUIEventLoop);
    activator_ = std::make_unique<wxEventLoopActivator>(loop_.get());
    if (!app->CallOnInit()) {
        std::cerr << "the console did not start\n";
        return nullptr;
    }
    return app;
}

void ConsoleProgram::stopInProcess() {
    if (!toolkitStarted_) return;
    if (app_ && app_->ostraFrame) app_->ostraFrame->Close(true);
    for (int round = 0; round < 3 && wxTheApp; ++round) {
        if (wxEventLoopBase* loop = wxEventLoopBase::GetActive()) loop->YieldFor(wxEVT_CATEGORY_ALL);
        wxTheApp->ProcessPendingEvents();
        wxTheApp->ProcessIdle();
    }
    if (app_) app_->OnExit();
    activator_.reset();
    loop_.reset();
    wxEntryCleanup();  // deletes the App
    app_ = nullptr;
    toolkitStarted_ = false;
}

}  // namespace valdane::gui
