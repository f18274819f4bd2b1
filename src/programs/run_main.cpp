// valdane-run: runs a script file without a window, for test stations and CI.
//
// The console's start-up steps 1 and 3 (search paths, the command object `it`; no Version
// file), the console namespace and interpreter, then the script runner: one segment, a pause of
// --tick seconds, the next segment, until the script has ended. Standard output gets the lines
// that the Script Output window would get; segment errors go to standard error.
#include <pybind11/embed.h>

#include <cstdio>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "base/program_info.h"
#include "interpreter/console_interpreter.h"
#include "interpreter/console_namespace.h"
#include "interpreter/console_python.h"
#include "interpreter/output_routing.h"
#include "interpreter/python_session.h"
#include "interpreter/script_host.h"
#include "programs/run_command_line.h"
#include "sim/simulation.h"

namespace py = pybind11;
using namespace valdane::console;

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

// Ctrl+C: KeyboardInterrupt in whatever Python runs, and the run ends after it.
const char* const kInterruptHandler = R"(
import signal
interrupted = False
def _interrupt(signum, frame):
    global interrupted
    interrupted = True
    raise KeyboardInterrupt
signal.signal(signal.SIGINT, _interrupt)
)";

bool pause(double seconds, const py::object& interruptState) {
    try {
        if (seconds > 0) py::module_::import("time").attr("sleep")(seconds);
    } catch (py::error_already_set& error) {
        if (error.matches(PyExc_KeyboardInterrupt)) return false;
        throw;
    }
    return !interruptState.attr("interrupted").cast<bool>();
}

int runScript(const RunCommandLine& options, PythonSession& python) {
    python.prepare({});
    python.consoleNamespace = buildConsoleNamespace(python.commandObject);
    py::module_ interruptState = py::module_::import("types").attr("ModuleType")("valdane_run_signals");
    py::exec(kInterruptHandler, interruptState.attr("__dict__"));

    auto interpreter = std::make_shared<ConsoleInterpreter>(
        ostraInterpreterClass(), python.consoleNamespace, ConsoleInterpreter::Options{.consoleInput = false});
    interpreter->redirect(StdStream::Out, true);
    interpreter->redirect(StdStream::Err, true);
    auto host = std::make_shared<ScriptHost>(interpreter, std::make_shared<StandardOutput>());
    ScriptRunner& runner = host->runner();

    int status = kClean;
    {
        py::gil_scoped_release release;  // the runner takes it for each segment
        const std::string reply = runner.script(options.file, options.echo);
        if (reply == ScriptRunner::kCannotOpen) {
            std::cerr << kProgram << ": " << options.file << ": " << reply << std::endl;
            status = kUsage;
        } else if (reply == ScriptRunner::kNothingToRun) {
            std::cerr << kProgram << ": " << options.file << ": " << reply << std::endl;
        }
        while (status != kUsage) {
            const TickResult tick = runner.tick();
            if (!tick.ranSegment) break;
            if (tick.raised) status = kSegmentFailed;
            py::gil_scoped_acquire gil;
            if (interruptState.attr("interrupted").cast<bool>()) return kInterrupted;
            if (!runner.running()) break;
            if (!pause(options.tickSeconds, interruptState)) return kInterrupted;
        }
    }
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
            simulation = valdane::sim::Simulation::start();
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
