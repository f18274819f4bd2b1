/*
 * Defines the embedded module valdane_program, whose stream objects become the console's
 * sys.stdout, sys.stderr and sys.stdin, together with an interruptible time.sleep and the input()
 * function. Output writes encode text to UTF-8, wait for room under back-pressure, then hand the
 * bytes to OutputRouting; reads take a line from the LineReader that setLineReader installed. Each
 * blocking step (reading a line, waiting for room, sleeping) releases the GIL. On a thread with a
 * WaitCancel token it first calls enterInterruptibleWait, and an interrupted wait becomes
 * KeyboardInterrupt through raiseKeyboardInterrupt.
 */
#include "interpreter/program_module.h"

#include <pybind11/embed.h>

#include <cmath>
#include <mutex>
#include <string>

#include "base/program_info.h"
#include "base/wait_cancel.h"
#include "interpreter/embedded_package.h"
#include "interpreter/output_routing.h"

namespace py = pybind11;

namespace valdane::interpreter {

namespace {

// sys.stdout / sys.stderr of the console.
struct OutputStream {
    // Picks the OutputRouting route that every write of this object takes; it is fixed when the
    // object is constructed.
    Stream stream;
};

// sys.stdin of the console: reads lines typed at the console.
struct InputStream {};

// Raises TypeError for anything but str, including bytes, before any output happens: writing b'x'
// fails with "must be str, not bytes".
std::string encodeForConsole(const py::handle& text) {
    if (!PyUnicode_Check(text.ptr())) {
        throw py::type_error(std::string("write() argument must be str, not ") +
                             Py_TYPE(text.ptr())->tp_name);
    }
    // Lone surrogates (from undecodable file names, for example) are shown escaped instead of
    // failing the print.
    py::object bytes = py::reinterpret_steal<py::object>(
        PyUnicode_AsEncodedString(text.ptr(), "utf-8", "backslashreplace"));
    // A null result means Python has set an error, which is rethrown as that Python exception.
    if (!bytes) throw py::error_already_set();
    char* data = nullptr;
    Py_ssize_t size = 0;
    if (PyBytes_AsStringAndSize(bytes.ptr(), &data, &size) != 0) throw py::error_already_set();
    // data points into the bytes object's buffer, so the copy is made while that object is still
    // alive.
    return std::string(data, static_cast<std::size_t>(size));
}

// Sets the Python error and throws, so pybind11 hands that exact exception to the caller; a null
// message raises the type with no arguments.
[[noreturn]] void raise(PyObject* type, const char* message) {
    if (message) {
        PyErr_SetString(type, message);
    } else {
        PyErr_SetNone(type);
    }
    throw py::error_already_set();
}

// Guards installedLineReader, which setLineReader may replace from any thread while another thread
// reads.
std::mutex lineReaderMutex;
LineReader installedLineReader;

// One line typed at the console, without its line end, read by the installed line reader with
// the GIL released.
py::str readConsoleLine() {
    LineReader reader;
    {
        std::lock_guard lock(lineReaderMutex);
        // The reader is copied and the lock released before reading, so a line that takes long to
        // type never blocks setLineReader.
        reader = installedLineReader;
    }
    if (!reader) raise(PyExc_EOFError, "the console is closed");
    // Checked while the GIL is still held: an interrupt that is already pending raises here
    // instead of starting the read.
    if (WaitCancel* token = WaitCancel::current()) enterInterruptibleWait(*token);
    std::optional<std::string> line;
    try {
        // The release sits inside the try, so the GIL is held again by the time the catch calls
        // raise.
        py::gil_scoped_release release;
        line = reader();
    } catch (const InputUnavailable& error) {
        // closed gives EOFError, as when no reader is installed; otherwise RuntimeError with the
        // reader's message.
        raise(error.closed ? PyExc_EOFError : PyExc_RuntimeError, error.what());
    }
    // An empty optional means the read was interrupted.
    if (!line) raiseKeyboardInterrupt();
    // Bytes that are not valid UTF-8 become U+FFFD instead of failing the input.
    PyObject* text = PyUnicode_DecodeUTF8(line->data(), static_cast<Py_ssize_t>(line->size()),
                                          "replace");
    if (!text) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(text);
}

py::str rawInput(const py::object& prompt) {
    // The prompt goes through str(), so input(5) shows 5; an empty prompt writes and flushes
    // nothing.
    py::str text(prompt);
    if (py::len(text) > 0) {
        py::object out = py::module_::import("sys").attr("stdout");
        out.attr("write")(text);
        // Flushed so that the prompt is shown before the thread blocks on the read.
        out.attr("flush")();
    }
    return readConsoleLine();
}

// Back-pressure: while the console's window has as much output waiting as it takes, a writer
// waits (without the GIL) until the window has taken it; an interrupt ends the wait with
// KeyboardInterrupt.
void waitForOutputRoom(Stream stream) {
    OutputRouting& routing = OutputRouting::instance();
    // A capturing thread, or a destination that is not full, returns here without touching the
    // token.
    if (!routing.mustWait(stream)) return;
    WaitCancel* token = WaitCancel::current();
    if (token) enterInterruptibleWait(*token);
    bool room = true;
    {
        py::gil_scoped_release release;
        // Runs without the GIL so other Python threads keep running; with a null token only room
        // ends the wait.
        room = routing.waitForRoom(token);
    }
    if (!room) raiseKeyboardInterrupt();
}

void raiseUnsupported(const char* what) {
    py::object unsupported = py::module_::import("io").attr("UnsupportedOperation");
    PyErr_SetString(unsupported.ptr(), what);
    throw py::error_already_set();
}

}  // namespace

namespace {

// time.sleep of the console: on a thread with a wait token, a wait that an interrupt ends.
py::object interruptibleSleep(const py::object& seconds) {
    WaitCancel* token = WaitCancel::current();
    // Without a token, the original time.sleep that installInterruptibleSleep saved runs, so
    // Python's own checks and behaviour apply.
    if (!token) return py::module_::import("valdane_program").attr("_plain_sleep")(seconds);
    const double s = PyFloat_AsDouble(seconds.ptr());
    // PyFloat_AsDouble signals failure as -1.0 with an error set; a genuine -1.0 argument passes
    // this test and is rejected below as negative.
    if (s == -1.0 && PyErr_Occurred()) throw py::error_already_set();
    if (std::isnan(s)) raise(PyExc_ValueError, "Invalid value NaN (not a number)");
    if (s < 0) raise(PyExc_ValueError, "sleep length must be non-negative");
    // About Python's own limit (2**63 ns), less room for the clock's start: the wait's deadline
    // is counted in nanoseconds of the steady clock and must not overflow.
    if (s > 9.0e9) raise(PyExc_OverflowError, "sleep length is too large");
    enterInterruptibleWait(*token);
    bool interrupted = false;
    {
        py::gil_scoped_release release;
        // Milliseconds are rounded up so the wait never ends early: 0.0015 s becomes 2 ms, and 0
        // stays 0.
        interrupted = token->sleepFor(static_cast<long long>(std::ceil(s * 1000.0)));
    }
    if (interrupted) raiseKeyboardInterrupt();
    return py::none();
}

}  // namespace

void enterInterruptibleWait(WaitCancel& token) {
    // async_exc is an exception that another thread has set for this one but that its code has not
    // raised yet.
    if (PyThreadState_Get()->async_exc) raiseKeyboardInterrupt();
    // A posted interrupt that the code has already seen would otherwise end the coming wait at
    // once.
    if (token.posted()) token.clearPosted();
}

void raiseKeyboardInterrupt() {
    // Clears this thread's pending async exception so the same interrupt is not raised a second
    // time later.
    PyThreadState_SetAsyncExc(PyThread_get_thread_ident(), nullptr);
    PyErr_SetNone(PyExc_KeyboardInterrupt);
    throw py::error_already_set();
}

void installInterruptibleSleep() {
    py::module_ time = py::module_::import("time");
    py::module_ console = py::module_::import("valdane_program");
    // Returns early if already installed; otherwise a second call would save the replacement as
    // _plain_sleep, and the fallback would call itself.
    if (py::object(time.attr("sleep")).is(console.attr("sleep"))) return;
    // Saved before the replacement because interruptibleSleep falls back to _plain_sleep on
    // threads without a token.
    console.attr("_plain_sleep") = time.attr("sleep");
    time.attr("sleep") = console.attr("sleep");
}

void setLineReader(LineReader reader) {
    std::lock_guard lock(lineReaderMutex);
    installedLineReader = std::move(reader);
}

py::object shellInterpreterClass() { return importShellModule("shell_interpreter").attr("Interpreter"); }

py::object ostraInterpreterClass() {
    return importShellModule("ostra_interpreter").attr("OstraInterpreter");
}

py::object scriptInterpreterClass() {
    return importShellModule("script_interpreter").attr("ScriptInterpreter");
}

// Each call builds a new stream object; errorStream selects standard error, otherwise standard
// output.
py::object makeOutputStream(bool errorStream) {
    return py::module_::import("valdane_program")
        .attr("OutputStream")(errorStream ? "stderr" : "stdout");
}

py::object makeInputStream() { return py::module_::import("valdane_program").attr("InputStream")(); }

py::object lineReader() { return py::module_::import("valdane_program").attr("raw_input"); }

}  // namespace valdane::interpreter

using valdane::interpreter::InputStream;
using valdane::interpreter::OutputRouting;
using valdane::interpreter::OutputStream;
using valdane::interpreter::Stream;

PYBIND11_EMBEDDED_MODULE(valdane_program, m) {
    m.doc() = "The Valdane CLI console's streams, line reader and settings.";
    m.attr("VERSION") = valdane::config::VERSION;
    m.attr("COPYRIGHT") = valdane::config::COPYRIGHT;

    py::class_<OutputStream>(m, "OutputStream", "A text stream that writes into the console.")
        .def(py::init([](const std::string& which) {
                 if (which != "stdout" && which != "stderr") {
                     throw py::value_error("OutputStream is 'stdout' or 'stderr'");
                 }
                 // Only the two names pass the check above, so any other string raises ValueError
                 // and no stream is built.
                 return OutputStream{which == "stderr" ? Stream::Err : Stream::Out};
             }),
             py::arg("which"))
        .def("write",
             [](const OutputStream& self, const py::object& text) {
                 // Encoded before the wait, so a wrong argument type raises without blocking.
                 const std::string bytes = valdane::interpreter::encodeForConsole(text);
                 valdane::interpreter::waitForOutputRoom(self.stream);
                 OutputRouting::instance().write(self.stream, bytes);
                 // Returns a count of characters, not bytes: writing 'é' returns 1 while 2 bytes
                 // go out.
                 return py::len(text);
             })
        .def("writelines",
             [](const OutputStream& self, const py::iterable& lines) {
                 // Each line waits for room on its own, so a long list cannot overfill the
                 // destination in one step.
                 for (const py::handle line : lines) {
                     valdane::interpreter::waitForOutputRoom(self.stream);
                     OutputRouting::instance().write(self.stream,
                                                     valdane::interpreter::encodeForConsole(line));
                 }
             })
        .def("flush",
             [](const OutputStream&) {
                 // The destination's flush runs with the GIL released.
                 py::gil_scoped_release release;
                 OutputRouting::instance().flush();
             })
        .def("isatty", [](const OutputStream&) { return false; })
        .def("readable", [](const OutputStream&) { return false; })
        .def("writable", [](const OutputStream&) { return true; })
        .def("seekable", [](const OutputStream&) { return false; })
        .def("fileno", [](const OutputStream&) { valdane::interpreter::raiseUnsupported("fileno"); })
        .def("close", [](const OutputStream&) {})
        .def_property_readonly("closed", [](const OutputStream&) { return false; })
        .def_property_readonly("encoding", [](const OutputStream&) { return "utf-8"; })
        .def_property_readonly("errors", [](const OutputStream&) { return "backslashreplace"; })
        .def_property_readonly("name", [](const OutputStream& self) {
            return self.stream == Stream::Err ? "<console stderr>" : "<console stdout>";
        });

    py::class_<InputStream>(m, "InputStream", "A text stream that reads lines typed at the console.")
        .def(py::init<>())
        .def("readline",
             [](const InputStream&, py::object) {
                 // size is ignored: every call returns one whole line with a newline appended.
                 return py::str(valdane::interpreter::readConsoleLine() + py::str("\n"));
             },
             py::arg("size") = -1)
        .def("read",
             [](const InputStream&, py::object) {
                 return py::str(valdane::interpreter::readConsoleLine() + py::str("\n"));
             },
             py::arg("size") = -1)
        .def("readlines",
             [](const InputStream&, py::object) {
                 py::list lines;
                 // Returns a list of exactly one line; each further line needs another call.
                 lines.append(valdane::interpreter::readConsoleLine() + py::str("\n"));
                 return lines;
             },
             py::arg("hint") = -1)
        .def("__iter__", [](py::object self) { return self; })
        .def("__next__",
             [](const InputStream&) {
                 // Never raises StopIteration, so a loop over sys.stdin ends only through EOFError
                 // or KeyboardInterrupt from the read.
                 return py::str(valdane::interpreter::readConsoleLine() + py::str("\n"));
             })
        .def("isatty", [](const InputStream&) { return false; })
        .def("readable", [](const InputStream&) { return true; })
        .def("writable", [](const InputStream&) { return false; })
        .def("seekable", [](const InputStream&) { return false; })
        .def("fileno", [](const InputStream&) { valdane::interpreter::raiseUnsupported("fileno"); })
        .def("close", [](const InputStream&) {})
        .def_property_readonly("closed", [](const InputStream&) { return false; })
        .def_property_readonly("encoding", [](const InputStream&) { return "utf-8"; })
        .def_property_readonly("errors", [](const InputStream&) { return "replace"; })
        .def_property_readonly("name", [](const InputStream&) { return "<console stdin>"; });

    m.def("sleep", &valdane::interpreter::interruptibleSleep, py::arg("seconds"),
          "Suspends the calling thread for the given number of seconds; an interrupt of the "
          "console ends it with KeyboardInterrupt.");
    m.def("raw_input", &valdane::interpreter::rawInput, py::arg("prompt") = "",
          "Reads a line typed at the console, after writing the prompt (the console's input()).");
    valdane::interpreter::definePackageImporter(m);
}
