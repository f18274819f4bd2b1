#pragma once
// The console's interpreter without the window: one interpreter object of the console's
// interpreter class over the console namespace, with what the window, the script tick and
// valdane-run ask of it. Deciding whether a statement is complete, running it, reporting its
// failure and the prompts all live in the interpreter class (valdane_shell); this class
// turns its answers into C++ values.
//
// Every method takes the GIL itself and may be called from any thread; the interpreter runs one
// piece of code at a time only because the GIL lets one thread run Python at a time.
#include <pybind11/pybind11.h>

#include <optional>
#include <string>
#include <vector>

#include "scripting/script_runner.h"

namespace valdane::interpreter {

enum class StdStream { Out, Err, In };

// How a statement, a start-up script or a program ended.
struct RunOutcome {
    bool more = false;      // push(): the statement needs more lines
    bool raised = false;    // the code raised; the interpreter has reported it
    bool exit = false;      // the code asked to exit (SystemExit)
    int exitStatus = 0;     // with exit: 0 for exit() / exit(0) / exit(None), else the status
};

struct Completions {
    std::string prefix;               // what is already typed of the name
    std::vector<std::string> names;   // candidates, sorted
};

class ShellInterpreter {
public:
    struct Options {
        // The console's own sys.stdin and line reader (input() reads from the console). Off:
        // sys.stdin and input() stay the process's own.
        bool consoleInput = true;
    };

    // Builds one interpreter of `interpreterClass` over `locals` (a dict); absent (null or None)
    // means the plain console interpreter or a new dict. Throws pybind11::error_already_set.
    ShellInterpreter(pybind11::handle interpreterClass, pybind11::handle locals, Options options);
    ~ShellInterpreter();
    ShellInterpreter(const ShellInterpreter&) = delete;
    ShellInterpreter& operator=(const ShellInterpreter&) = delete;

    const std::string& introText() const { return intro_; }
    // The prompts as sys.ps1 and sys.ps2 now hold them (a statement may change them); nothing
    // when the name is gone or its text cannot be had.
    std::optional<std::string> primaryPrompt();
    std::optional<std::string> continuationPrompt();

    // Adds a line to the statement in progress and runs the statement once it is complete.
    RunOutcome push(const std::string& line);
    // Drops the statement in progress.
    void resetBuffer();

    // The start-up script (PYTHONSTARTUP) exists as a file.
    bool hasStartupScript();
    RunOutcome runStartupScript();

    // Runs source as a program in the namespace; a failure is reported through the interpreter's
    // write() (sys.stderr).
    RunOutcome runProgram(const std::string& source, const std::string& filename);
    // Runs a script segment as exec('<segment>') in the namespace (the interpreter's runSegment);
    // a failure is reported through its write() (sys.stderr), naming the script file, its line
    // and the segment.
    RunOutcome runSegment(const scripting::SegmentRun& segment);

    Completions complete(const std::string& textBeforeCaret, bool includeMagic, bool includeSingle,
                         bool includeDouble);
    std::string callTip(const std::string& textBeforeCaret);

    // Points sys.stdout, sys.stderr or sys.stdin at the console's stream (true), or back at the
    // process's own stream when it is still the console's (false).
    void redirect(StdStream stream, bool redirect);

    // The interpreter object. Take the GIL to use it.
    const pybind11::object& object() const { return interp_; }
    pybind11::object locals();

private:
    std::optional<std::string> prompt(const char* name);

    pybind11::object interp_;
    pybind11::object streams_[3];  // the console's stdout, stderr and stdin
    std::string intro_;
};

}  // namespace valdane::interpreter
