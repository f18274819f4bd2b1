#pragma once
// The embedded Python of the program: its start, the start-up steps that run in it before the
// GUI, the hand-over of the GIL to whichever thread runs Python, and its end.
#include <pybind11/embed.h>

#include <functional>
#include <memory>

#include "commands/command_context.h"

namespace valdane::interpreter {

class PythonSession {
public:
    // Starts the interpreter; the calling thread holds the GIL afterwards.
    explicit PythonSession(const char* programName);
    // Drops the namespace and the command object, then ends the interpreter. Call with the GIL.
    ~PythonSession();
    PythonSession(const PythonSession&) = delete;
    PythonSession& operator=(const PythonSession&) = delete;

    // A new, unconnected command object for the program to own (see prepare).
    static std::shared_ptr<CommandContext> newCommandObject();

    // The start-up before any window, the same for every program that runs the console's
    // Python: the search paths, then the version store (`keepVersionFile`, which valdane-cli passes and
    // valdane-run leaves empty), then `it`: the program's command object `link`, wrapped for
    // Python. Needs the GIL; throws on failure.
    void prepare(std::shared_ptr<CommandContext> link, const std::function<void()>& keepVersionFile);

    // Appends the working directory's parent folder to sys.path and to the PATH variable.
    static void extendSearchPaths();

    // The GUI thread holds the GIL only while it runs Python: it lets go before the main loop
    // and takes it back after.
    void releaseGil();
    void reacquireGil();

    // Empties the namespace and drops the command object, which closes its port. Needs the GIL.
    void dropCommandObject();

    // Leaves the interpreter running at the end of the process instead of ending it: for when a
    // thread that runs Python (a script segment) could not be stopped. Everything is left as it is.
    void abandon();

private:
    std::unique_ptr<pybind11::scoped_interpreter> interpreter_;  // first: outlives the objects below
    PyThreadState* released_ = nullptr;

public:
    pybind11::object commandObject;     // `it`
    pybind11::object consoleNamespace;  // the dict the console runs in
};

}  // namespace valdane::interpreter
