#pragma once
// The script runner inside a program that runs the console's Python (the console window or
// valdane-run): segments run through the console interpreter as "exec('%s')" with the running
// thread's standard output captured, `it.script` starts scripts here, and the module `config`
// shows the script state. No wx.
#include <memory>

#include "interpreter/shell_interpreter.h"
#include "scripting/script_runner.h"

namespace valdane::interpreter {

// Runs one segment: the statement exec('<segment>') as a program in the interpreter's namespace,
// handing what this thread writes to standard output meanwhile to the segment's print, as it is
// written.
scripting::SegmentResult runSegment(ShellInterpreter& interpreter, const scripting::SegmentRun& segment);

class ScriptHost {
public:
    // Installs the script starter of `it.script` and the module `config`; `output` receives the
    // tick's lines and must outlive the host. Takes the GIL itself.
    ScriptHost(std::shared_ptr<ShellInterpreter> interpreter, std::shared_ptr<scripting::ScriptOutput> output);
    // Removes the starter and the state behind `config`.
    ~ScriptHost();
    ScriptHost(const ScriptHost&) = delete;
    ScriptHost& operator=(const ScriptHost&) = delete;

    scripting::ScriptRunner& runner() { return runner_; }

private:
    std::shared_ptr<scripting::ScriptOutput> output_;
    scripting::ScriptRunner runner_;
};

}  // namespace valdane::interpreter
