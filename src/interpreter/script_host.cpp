/*
 * Connects a script runner to a shell interpreter: each segment runs with standard output captured
 * into that segment's print sink, and the outcome is copied into the runner's result. A ScriptHost
 * registers its runner as the one behind the Python module config, through valdane_script_state,
 * and as the script starter; its destructor withdraws both. hostMutex guards activeRunner, so
 * reads for config copy the state under the lock and build Python objects after releasing it.
 */
#include "interpreter/script_host.h"

#include <pybind11/embed.h>

#include <mutex>

#include "commands/script_command.h"
#include "interpreter/embedded_package.h"
#include "interpreter/output_routing.h"

namespace py = pybind11;

namespace valdane::interpreter {

namespace {

std::mutex hostMutex;
scripting::ScriptRunner* activeRunner = nullptr;  // the runner behind `config`

}  // namespace

scripting::SegmentResult runSegment(ShellInterpreter& interpreter, const scripting::SegmentRun& segment) {
    scripting::SegmentResult result;
    RunOutcome outcome;
    {
        // Only Out is captured; standard error still goes to the default destination. The capture
        // ends before the outcome is copied.
        OutputRouting::Capture capture(Stream::Out, segment.print);
        outcome = interpreter.runSegment(segment);
    }
    result.raised = outcome.raised;
    result.exit = outcome.exit;
    result.exitStatus = outcome.exitStatus;
    return result;
}

ScriptHost::ScriptHost(std::shared_ptr<ShellInterpreter> interpreter,
                       std::shared_ptr<scripting::ScriptOutput> output)
    : output_(std::move(output)),
      runner_(*output_, [interpreter](const scripting::SegmentRun& segment) {
          return runSegment(*interpreter, segment);
      }) {
    {
        std::lock_guard lock(hostMutex);
        // The newest host replaces any earlier one as the runner behind config.
        activeRunner = &runner_;
    }
    setScriptStarter([this](const std::string& filename, bool echo) {
        return runner_.script(filename, echo);
    });
    // The GIL is taken only for the import, which registers the module config.
    py::gil_scoped_acquire gil;
    // Importing it registers the module `config`.
    importShellModule("config_module");
}

ScriptHost::~ScriptHost() {
    setScriptStarter({});
    std::lock_guard lock(hostMutex);
    // Cleared only if it still points at this host's runner, so destroying an older host does not
    // unregister a newer one.
    if (activeRunner == &runner_) activeRunner = nullptr;
}

namespace {

// A field of the script state for `config`, read under the script-state lock. Needs the GIL.
py::object scriptStateField(const std::string& name) {
    scripting::ScriptState state;
    {
        std::lock_guard lock(hostMutex);
        // With no active runner the state stays default-constructed, so config still answers with
        // empty or zero values.
        if (activeRunner) state = activeRunner->state();
    }
    if (name == "ScriptFilename") return py::str(state.ScriptFilename);
    if (name == "ScriptFilecount") return py::int_(state.ScriptFilecount);
    if (name == "ScriptFilecounter") return py::int_(state.ScriptFilecounter);
    if (name == "EchoScript") return py::bool_(state.EchoScript);
    if (name == "RunScript") return py::bool_(state.RunScript);
    if (name == "ScriptFileList") {
        py::list segments;
        for (const std::string& segment : state.ScriptFileList) {
            // Invalid UTF-8 in a segment becomes U+FFFD instead of failing the read.
            PyObject* text = PyUnicode_DecodeUTF8(segment.data(), static_cast<Py_ssize_t>(segment.size()),
                                                  "replace");
            if (!text) throw py::error_already_set();
            segments.append(py::reinterpret_steal<py::str>(text));
        }
        return segments;
    }
    throw py::attribute_error("config has no script state field '" + name + "'");
}

void setScriptSwitch(const std::string& name, bool value) {
    std::lock_guard lock(hostMutex);
    // With no active runner the call is ignored, even for a name that would otherwise raise
    // AttributeError.
    if (!activeRunner) return;
    if (name == "RunScript") {
        activeRunner->setRunScript(value);
    } else if (name == "EchoScript") {
        activeRunner->setEchoScript(value);
    } else {
        throw py::attribute_error("config." + name + " cannot be set");
    }
}

}  // namespace

}  // namespace valdane::interpreter

PYBIND11_EMBEDDED_MODULE(valdane_script_state, m) {
    m.doc() = "The script runner's state, behind the module config.";
    m.def("field", &valdane::interpreter::scriptStateField, py::arg("name"));
    m.def("set_switch", &valdane::interpreter::setScriptSwitch, py::arg("name"), py::arg("value"));
}
