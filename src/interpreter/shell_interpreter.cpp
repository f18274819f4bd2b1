/*
 * Wraps one Python interpreter object of the console's interpreter class and turns its answers
 * into C++ values. Each public method takes the GIL itself and then calls an attribute of that
 * object. Run calls go through guarded(), which turns SystemExit into an exit request and other
 * escaping errors into a "raised" outcome written to the stderr route. The constructor creates the
 * console's stdout and stderr streams, and optionally its stdin; redirect() swaps them in and out
 * of sys, and the destructor swaps them back out before releasing them.
 */
#include "interpreter/shell_interpreter.h"

#include <pybind11/embed.h>

#include <climits>

#include "interpreter/output_routing.h"
#include "interpreter/program_module.h"

namespace py = pybind11;

namespace valdane::interpreter {

namespace {

py::str decodeUtf8(const std::string& text) {
    // The "replace" mode puts U+FFFD in place of malformed bytes, so a bad line from the window is
    // still passed on rather than raising.
    PyObject* s = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
    if (!s) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(s);
}

// Goes through str(), so any object, not only a str, yields its text.
std::string encodeUtf8(const py::handle& object) { return py::str(object).cast<std::string>(); }

// The order matches StdStream (Out, Err, In) and the streams_ slots, because redirect() indexes
// both by the enum's value.
const char* const kStreamNames[3] = {"stdout", "stderr", "stdin"};

// SystemExit's status as the language's own exit would give it: None and 0 are 0, a whole
// number is itself, anything else is 1.
int exitStatus(const py::error_already_set& error) {
    py::object code = error.value().attr("code");
    if (code.is_none()) return 0;
    if (PyLong_Check(code.ptr())) {
        int overflow = 0;
        // For example, exit(3) gives 3, exit(2**40) overflows int and gives 1, and exit("bye") is
        // not a whole number and gives 1.
        const long value = PyLong_AsLongAndOverflow(code.ptr(), &overflow);
        if (overflow == 0 && value >= INT_MIN && value <= INT_MAX) return static_cast<int>(value);
    }
    return 1;
}

// Runs body (with the GIL held) and turns what escapes it into the outcome: SystemExit is a
// request to exit; anything else is a fault of the console's own code, reported on stderr (the
// interpreter class reports the failures of the user's code itself).
template <class Body>
RunOutcome guarded(const char* what, Body body) {
    RunOutcome outcome;
    try {
        body(outcome);
    } catch (py::error_already_set& error) {
        // An exit request ends the run without being reported, so exit() at the console prints
        // nothing.
        if (error.matches(PyExc_SystemExit)) {
            outcome.exit = true;
            outcome.exitStatus = exitStatus(error);
            return outcome;
        }
        outcome.raised = true;
        // Only failures that escape the interpreter class's own reporting get here, prefixed with
        // `what` (for example "Script error: ...").
        OutputRouting::instance().write(Stream::Err, std::string(what) + " error: " + error.what() + "\n");
    } catch (const std::exception& error) {
        outcome.raised = true;
        OutputRouting::instance().write(Stream::Err, std::string(what) + " error: " + error.what() + "\n");
    }
    return outcome;
}

}  // namespace

ShellInterpreter::ShellInterpreter(py::handle interpreterClass, py::handle locals,
                                       Options options) {
    py::gil_scoped_acquire gil;
    // A null handle or None both select the default class; the same rule picks the namespace on
    // the next line.
    py::object cls = interpreterClass && !interpreterClass.is_none()
                         ? py::reinterpret_borrow<py::object>(interpreterClass)
                         : shellInterpreterClass();
    py::object ns = locals && !locals.is_none() ? py::reinterpret_borrow<py::object>(locals)
                                                : py::object(py::dict());
    streams_[0] = makeOutputStream(false);
    streams_[1] = makeOutputStream(true);
    py::module_ sys = py::module_::import("sys");
    // Without console input, the interpreter gets no line reader and reads the process's own
    // sys.stdin; streams_[2] stays empty.
    if (options.consoleInput) {
        streams_[2] = makeInputStream();
        interp_ = cls(ns, lineReader(), streams_[2], streams_[0], streams_[1]);
    } else {
        interp_ = cls(ns, py::none(), sys.attr("stdin"), streams_[0], streams_[1]);
    }
    intro_ = encodeUtf8(interp_.attr("introText"));
}

ShellInterpreter::~ShellInterpreter() {
    // After the interpreter has been finalized, taking the GIL or dropping references is not
    // possible, so the references are released without a decref.
    if (!Py_IsInitialized()) {
        // Nothing can be released any more; the objects die with the process.
        interp_.release();
        for (py::object& stream : streams_) stream.release();
        return;
    }
    py::gil_scoped_acquire gil;
    // Restores sys streams that still point at ours before our stream objects are dropped.
    for (StdStream stream : {StdStream::Out, StdStream::Err, StdStream::In}) redirect(stream, false);
    interp_ = py::object();
    for (py::object& stream : streams_) stream = py::object();
}

std::optional<std::string> ShellInterpreter::primaryPrompt() { return prompt("ps1"); }

std::optional<std::string> ShellInterpreter::continuationPrompt() { return prompt("ps2"); }

std::optional<std::string> ShellInterpreter::prompt(const char* name) {
    py::gil_scoped_acquire gil;
    try {
        return encodeUtf8(py::module_::import("sys").attr(name));
    } catch (py::error_already_set&) {
        return std::nullopt;
    }
}

RunOutcome ShellInterpreter::push(const std::string& line) {
    py::gil_scoped_acquire gil;
    return guarded("Console", [&](RunOutcome& outcome) {
        // The interpreter's push() returns true while the statement is incomplete, which becomes
        // `more`.
        outcome.more = interp_.attr("push")(decodeUtf8(line)).cast<bool>();
    });
}

void ShellInterpreter::resetBuffer() {
    py::gil_scoped_acquire gil;
    interp_.attr("resetBuffer")();
}

bool ShellInterpreter::hasStartupScript() {
    py::gil_scoped_acquire gil;
    try {
        py::object name = interp_.attr("startupScript");
        // A missing attribute or a failing isfile() both count as no script, through the catch
        // below.
        return !name.is_none() &&
               py::module_::import("os").attr("path").attr("isfile")(name).cast<bool>();
    } catch (py::error_already_set&) {
        return false;
    }
}

RunOutcome ShellInterpreter::runStartupScript() {
    py::gil_scoped_acquire gil;
    return guarded("Start-up script", [&](RunOutcome& outcome) {
        // The interpreter returns true on success; false means it has already reported a failure.
        outcome.raised = !interp_.attr("runStartupScript")().cast<bool>();
    });
}

RunOutcome ShellInterpreter::runProgram(const std::string& source, const std::string& filename) {
    py::gil_scoped_acquire gil;
    return guarded("Console", [&](RunOutcome& outcome) {
        outcome.raised =
            !interp_.attr("runProgram")(decodeUtf8(source), decodeUtf8(filename)).cast<bool>();
    });
}

RunOutcome ShellInterpreter::runSegment(const scripting::SegmentRun& segment) {
    py::gil_scoped_acquire gil;
    return guarded("Script", [&](RunOutcome& outcome) {
        // These are parallel lists: index i holds the script line number and start of segment line
        // i.
        py::list numbers, starts;
        for (const scripting::SegmentLine& line : segment.lines) {
            numbers.append(line.number);
            starts.append(line.start);
        }
        outcome.raised = !interp_.attr("runSegment")(decodeUtf8(segment.text), decodeUtf8(segment.filename),
                                                     segment.number, segment.count, numbers, starts)
                              .cast<bool>();
    });
}

Completions ShellInterpreter::complete(const std::string& textBeforeCaret, bool includeMagic,
                                         bool includeSingle, bool includeDouble) {
    py::gil_scoped_acquire gil;
    Completions completions;
    try {
        py::tuple result = interp_.attr("getAutoCompleteList")(
            decodeUtf8(textBeforeCaret), includeMagic, includeSingle, includeDouble);
        // getAutoCompleteList returns a (prefix, names) pair; any failure yields empty completions
        // instead.
        completions.prefix = encodeUtf8(result[0]);
        for (py::handle name : py::list(result[1])) completions.names.push_back(encodeUtf8(name));
    } catch (py::error_already_set&) {
        return {};
    }
    return completions;
}

std::string ShellInterpreter::callTip(const std::string& textBeforeCaret) {
    py::gil_scoped_acquire gil;
    try {
        return encodeUtf8(interp_.attr("getCallTip")(decodeUtf8(textBeforeCaret)));
    } catch (py::error_already_set&) {
        return {};
    }
}

void ShellInterpreter::redirect(StdStream stream, bool redirect) {
    const int index = static_cast<int>(stream);
    py::gil_scoped_acquire gil;
    const py::object& ours = streams_[index];
    // An empty slot, as stdin is without console input, leaves sys untouched.
    if (!ours) return;
    py::module_ sys = py::module_::import("sys");
    const char* name = kStreamNames[index];
    if (redirect) {
        sys.attr(name) = ours;
    } else if (py::object(sys.attr(name)).is(ours)) {
        // Falls back to sys.__stdout__, sys.__stderr__ or sys.__stdin__.
        sys.attr(name) = sys.attr((std::string("__") + name + "__").c_str());
    }
}

py::object ShellInterpreter::locals() {
    py::gil_scoped_acquire gil;
    return interp_.attr("locals");
}

}  // namespace valdane::interpreter
