// valdane-run: runs a script file without a window, for test stations and CI.
//
// The console's start-up steps 1 and 3 (search paths, the command object `it`; no Version
// file), the console namespace and interpreter, then the script runner: one segment, a pause of
// --tick seconds, the next segment, until the script has ended. Standard output gets the lines
// that the Script Output window would get; segment errors go to standard error.
#include <pybind11/embed.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/program_info.h"
#include "base/wait_cancel.h"
#include "interpreter/console_namespace.h"
#include "interpreter/figure_backend.h"
#include "interpreter/output_routing.h"
#include "interpreter/program_module.h"
#include "interpreter/python_session.h"
#include "interpreter/script_host.h"
#include "interpreter/shell_interpreter.h"
#include "programs/run_command_line.h"
#include "sim/simulation.h"

namespace py = pybind11;
using namespace valdane::interpreter;
using namespace valdane::programs;
using namespace valdane::scripting;
namespace config = valdane::config;
using valdane::WaitCancel;

namespace {

constexpr const char* kProgram = "valdane-run";
constexpr int kClean = 0, kSegmentFailed = 1, kUsage = 2, kInterrupted = 130;

// The Script Output window's lines, on standard output.
class StandardOutput : public ScriptOutput {
public:
    void show() override {}
    void append(const std::string& text) override { writeToProcess(Stream::Out, text); }
    long takeLineNumber() override { return counter_++; }

private:
    long counter_ = 1;
};

// Ctrl+C. The main thread's waits (the serial line, the pause between segments, time.sleep)
// watch a cancel token, and SIGINT cancels it, so that such a wait ends at once. SIGINT also goes
// on to Python's own signal handling, so that running Python code and Python's own blocking calls
// (input(), joining a thread) see it. One Ctrl+C raises one KeyboardInterrupt: a wait that took
// the token raises it itself, and the Python handler raises it only while the token is pending.
std::atomic<WaitCancel*> interruptToken{nullptr};
std::atomic<bool> interrupted{false};
std::atomic<bool> forwardToPython{false};

void onInterrupt(int) {
    // Async-signal-safe: atomics, an eventfd write, and PyErr_SetInterruptEx (documented so).
    const int savedErrno = errno;
    interrupted = true;
    if (WaitCancel* token = interruptToken.load()) token->cancel();
    if (forwardToPython.load()) PyErr_SetInterruptEx(SIGINT);
    errno = savedErrno;
}

// Routes SIGINT as above while it lives; afterwards Python's own handling is back. Needs the GIL
// to be made and to end, and must be made on the main thread.
class TerminalInterrupt {
public:
    TerminalInterrupt() {
        interruptToken = &token();
        py::module_ signal = signalModule();
        signal.attr("signal")(SIGINT, py::cpp_function([](const py::args&) {
            if (token().take()) raiseKeyboardInterrupt();
        }));
        // Python has recorded its handler; the process's handler becomes ours, which hands the
        // signal on to it. No SA_RESTART, as Python's own: blocking calls end with EINTR and
        // look at the signal.
        struct sigaction action {};
        action.sa_handler = &onInterrupt;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        sigaction(SIGINT, &action, nullptr);
        forwardToPython = true;
    }
    ~TerminalInterrupt() {
        forwardToPython = false;
        try {
            py::module_ signal = signalModule();
            signal.attr("signal")(SIGINT, signal.attr("default_int_handler"));
        } catch (py::error_already_set&) {
            std::signal(SIGINT, SIG_DFL);
        }
        interruptToken = nullptr;
    }
    TerminalInterrupt(const TerminalInterrupt&) = delete;
    TerminalInterrupt& operator=(const TerminalInterrupt&) = delete;

    // Python's handlers are set through _signal, the built-in module below signal: the same
    // handlers, without signal's enumerations, whose import (enum) would cost every run.
    static py::module_ signalModule() { return py::module_::import("_signal"); }

    // Lives until the process ends, so that a signal never meets a token that is gone.
    static WaitCancel& token() {
        static WaitCancel token;
        return token;
    }
};

// The segments, one after the other with the pause between them. Without the GIL.
int runSegments(const RunCommandLine& options, ScriptRunner& runner, WaitCancel& token) {
    std::string whyNot;
    std::string reply;
    try {
        reply = runner.script(options.file, options.echo, &whyNot);
    } catch (const valdane::FileError& error) {
        std::cerr << kProgram << ": " << options.file << ": " << error.reason << std::endl;
        return kUsage;
    }
    if (reply == ScriptRunner::kCannotOpen) {
        std::cerr << kProgram << ": " << options.file << ": " << reply << ": " << whyNot << std::endl;
        return kUsage;
    }
    if (reply == ScriptRunner::kNothingToRun) std::cerr << kProgram << ": " << options.file << ": " << reply << std::endl;

    int status = kClean;
    const auto pause = static_cast<long long>(std::ceil(options.tickSeconds * 1000.0));
    while (!interrupted) {
        const TickResult tick = runner.tick();
        if (!tick.ranSegment) break;
        if (tick.raised) status = kSegmentFailed;
        if (interrupted || !runner.running()) break;
        if (pause > 0 && token.sleepFor(pause)) break;
    }
    return interrupted ? kInterrupted : status;
}

// Waits for the threads that the script started and that are not daemon threads, as Python does
// before it ends; a Ctrl+C ends the wait. False when it was interrupted. Needs the GIL.
bool waitForThreads() {
    py::dict modules = py::module_::import("sys").attr("modules");
    if (!modules.contains("threading")) return true;
    try {
        modules["threading"].attr("_shutdown")();
    } catch (py::error_already_set& error) {
        if (error.matches(PyExc_KeyboardInterrupt)) return false;
        std::cerr << kProgram << ": waiting for the script's threads failed: " << error.what() << std::endl;
    }
    return true;
}

int runScript(const RunCommandLine& options, PythonSession& python) {
    python.prepare(PythonSession::newCommandObject(), {});
    python.consoleNamespace = buildConsoleNamespace(python.commandObject);
    // Headless: matplotlib draws with Agg and show() returns, whatever display is named.
    installHeadlessFigureDefault();

    auto interpreter = std::make_shared<ShellInterpreter>(
        scriptInterpreterClass(), python.consoleNamespace, ShellInterpreter::Options{.consoleInput = false});
    interpreter->redirect(StdStream::Out, true);
    interpreter->redirect(StdStream::Err, true);
    auto host = std::make_shared<ScriptHost>(interpreter, std::make_shared<StandardOutput>());

    TerminalInterrupt ctrlC;
    WaitCancel::Scope waitsWatch(&ctrlC.token());
    installInterruptibleSleep();
    int status = kClean;
    {
        py::gil_scoped_release release;  // the runner takes it for each segment
        status = runSegments(options, host->runner(), ctrlC.token());
    }
    // The interrupt that ended the run is spent; one during the wait below ends the wait.
    ctrlC.token().take();
    if (!waitForThreads()) status = kInterrupted;
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    const RunCommandLine options =
        parseRunCommandLine(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
    switch (options.action) {
        case RunCommandLine::Action::ShowHelp:
            std::cout << runUsageText();
            return kClean;
        case RunCommandLine::Action::ShowVersion:
            std::cout << kProgram << " " << config::VERSION << "\n";
            return kClean;
        case RunCommandLine::Action::Fail:
            std::cerr << kProgram << ": " << options.error << "\n" << runUsageText();
            return kUsage;
        case RunCommandLine::Action::Run:
            break;
    }

    std::unique_ptr<valdane::sim::Simulation> simulation;
    if (options.simulate) {
        try {
            simulation = valdane::sim::Simulation::start(
                {options.laser.noise, options.laser.seedToUse(), {.instant = options.laser.instant}});
        } catch (const std::exception& error) {
            std::cerr << kProgram << ": " << error.what() << "\n";
            return kSegmentFailed;
        }
    }
    int status = kClean;
    {
        PythonSession python(argc > 0 ? argv[0] : kProgram);
        try {
            status = runScript(options, python);
        } catch (const std::exception& error) {
            std::cerr << kProgram << ": cannot run: " << error.what() << "\n";
            status = kSegmentFailed;
        }
        try {
            py::module_::import("sys").attr("stdout").attr("flush")();
        } catch (py::error_already_set&) {
            // standard output may be gone
        }
    }
    std::fflush(nullptr);
    return status;
}
