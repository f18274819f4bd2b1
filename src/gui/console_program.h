#pragma once
// The start-up of the console program, one sequence for valdane-cli, the console benchmark and
// the GUI tests: the embedded Python with the search paths, the Version file and the command
// object; then the application with its windows; and, for the program, the main loop and the
// way out ("exited mainloop normally", the command object dropped, which closes its port).
#include <memory>
#include <string>

#include "gui/app.h"
#include "interpreter/python_session.h"

class wxEventLoopBase;
class wxEventLoopActivator;

namespace valdane::gui {

struct ProgramOptions {
    std::string statusNote;             // shown in the status bar from the start (--simulate)
    ConsoleWidgetOptions shellOptions;  // for the console widget
    ProgramTimings timings;             // tests shorten them
};

class ConsoleProgram {
public:
    // Starts Python, adds the working directory's parent folder to the search paths, keeps the
    // Version file and creates the command object. Throws std::runtime_error with the reason
    // when the program cannot start.
    ConsoleProgram(const char* programPath, ProgramOptions options);
    ~ConsoleProgram();
    ConsoleProgram(const ConsoleProgram&) = delete;
    ConsoleProgram& operator=(const ConsoleProgram&) = delete;

    // valdane-cli: the application, the main loop until the main window closes, then the way
    // out. Returns the process's exit status.
    int run();

    // Tests and benchmarks: the application in this process, with an active event loop that the
    // caller pumps. Returns nullptr when the toolkit or the application did not start.
    App* startInProcess();
    // Closes the main window and ends what startInProcess() started.
    void stopInProcess();

    interpreter::PythonSession& python() { return python_; }

private:
    App* createApp(bool* mainLoopRan = nullptr, bool catchTerminalInterrupt = false);
    // With the GIL: ends the program's own Python threads (the figure render thread, the
    // monitors' live charts), waiting for them at most kThreadEndLimit; true when all ended,
    // false when one was left behind (the terminal is told): then Python must not be ended.
    bool endOwnThreads();

    std::string programPath_;
    ProgramOptions options_;
    interpreter::PythonSession python_;
    // The command object: `it` wraps it for Python; the window reads its state as it is.
    std::shared_ptr<CommandContext> link_ = interpreter::PythonSession::newCommandObject();
    App* app_ = nullptr;
    bool toolkitStarted_ = false;
    bool scriptAbandoned_ = false;  // a script segment still ran at the end
    bool threadsEnded_ = false;     // endOwnThreads() found them all ended
    std::unique_ptr<wxEventLoopBase> loop_;
    std::unique_ptr<wxEventLoopActivator> activator_;
};

}  // namespace valdane::gui
