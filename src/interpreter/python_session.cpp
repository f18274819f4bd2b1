/*
 * Owns the embedded interpreter and the GIL hand-off. The constructor starts Python holding the
 * GIL, and releaseGil and reacquireGil save and restore the thread state around the GUI loop. The
 * destructor takes the GIL back before dropping the namespace and the command object; interpreter_
 * is declared before them, so it ends last.
 */
#include "interpreter/python_session.h"

#include "binding/command_object.h"
#include "interpreter/console_namespace.h"
#include "interpreter/embedded_package.h"

namespace py = pybind11;

namespace valdane::interpreter {

PythonSession::PythonSession(const char* programName)
    : interpreter_(std::make_unique<py::scoped_interpreter>(true, 1, &programName, false)) {}

PythonSession::~PythonSession() {
    // abandon leaves interpreter_ null, so none of the Python objects are released and Python is
    // never finalized.
    if (!interpreter_) return;  // abandoned
    if (released_) reacquireGil();
    dropCommandObject();
}

void PythonSession::abandon() {
    (void)interpreter_.release();
    (void)consoleNamespace.release();
    (void)commandObject.release();
}

std::shared_ptr<CommandContext> PythonSession::newCommandObject() { return binding::newCommandContext(); }

void PythonSession::prepare(std::shared_ptr<CommandContext> link, const std::function<void()>& keepVersionFile) {
    extendSearchPaths();
    if (keepVersionFile) keepVersionFile();
    commandObject = binding::wrapCommandObject(std::move(link));
}

void PythonSession::extendSearchPaths() {
    importShellModule("search_paths").attr("extend")();
}

void PythonSession::releaseGil() {
    // The check makes a second call harmless; saving the thread state twice would lose the first
    // one.
    if (!released_) released_ = PyEval_SaveThread();
}

void PythonSession::reacquireGil() {
    if (released_) {
        PyEval_RestoreThread(released_);
        released_ = nullptr;
    }
}

void PythonSession::dropCommandObject() {
    // Only a real dict is cleared; any other object is just dropped along with its reference.
    if (consoleNamespace && PyDict_Check(consoleNamespace.ptr())) {
        // Functions defined at the prompt refer back to the namespace; clearing it breaks those
        // cycles so that the command object goes now, not at some later collection.
        PyDict_Clear(consoleNamespace.ptr());
    }
    consoleNamespace = py::object();
    commandObject = py::object();
}

}  // namespace valdane::interpreter
