// The command object `ITLA`: a thin core class that runs commands from the command table with
// the GIL released, and a Python class whose methods are generated from the same table so that
// every command has its real signature, defaults and help line.
#include <cxxabi.h>
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

#include "base/errors.h"
#include "binding/bindings.h"
// After pybind11 (through bindings.h), which brings in Python.h that marshal.h needs first.
#include <marshal.h>

#include "binding/command_link.h"
#include "binding/command_methods_code.h"
#include "binding/command_object.h"
#include "binding/conversions.h"
#include "binding/gil_release.h"
#include "commands/arguments.h"
#include "commands/command_methods.h"
#include "commands/command_table.h"
#include "commands/firmware_upgrade.h"
#include "link/itla.h"
#include "link/link_status.h"

namespace py = pybind11;

namespace valdane::binding {

namespace {

// The two sinks below run inside a command, without the GIL, and take it for their writes. They
// use the C API with explicit references instead of pybind11's objects: a thread that is ending
// while the interpreter shuts down leaves them by a forced unwind (see withoutGil) from inside the
// Python call, and no destructor may then drop a Python reference or the GIL it no longer holds.

// Reports the Python error that is set as unraisable, naming what was being done.
void reportUnraisable(const char* doing) {
    PyObject* context = PyUnicode_FromString(doing);
    PyErr_WriteUnraisable(context);
    Py_XDECREF(context);
}

// Calls stream.method(text) on the sys attribute `stream` unless it is None; false when that failed.
bool writeTo(const char* stream, const std::string& text) {
    PyObject* out = PySys_GetObject(stream);  // borrowed
    if (out == nullptr || out == Py_None) return true;
    Py_INCREF(out);  // stays valid while the write runs, whatever the write does to sys
    PyObject* line = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), nullptr);
    PyObject* result = line ? PyObject_CallMethod(out, "write", "O", line) : nullptr;
    Py_XDECREF(result);
    Py_XDECREF(line);
    Py_DECREF(out);
    return result != nullptr;
}


// Whether sys.stderr is a terminal; false also when that cannot be told (the error is dropped).
bool stderrIsTerminal() {
    PyObject* err = PySys_GetObject("stderr");  // borrowed
    if (err == nullptr || err == Py_None) return false;
    Py_INCREF(err);
    PyObject* answer = PyObject_HasAttrString(err, "isatty") ? PyObject_CallMethod(err, "isatty", nullptr) : nullptr;
    const int terminal = answer ? PyObject_IsTrue(answer) : 0;
    Py_XDECREF(answer);
    Py_DECREF(err);
    if (PyErr_Occurred()) reportUnraisable("showing the upgrade's progress");
    return terminal == 1;
}

// The upgrade's progress as one updating line on sys.stderr, when that is a terminal (a plain
// Python process at a terminal; the console and captured runs see nothing). Standard output stays
// untouched, so scripts that capture it get only what the commands print.
void progressToTerminal(const Progress& p) {
    endThreadIfInterpreterEnded();
    const PyGILState_STATE gil = PyGILState_Ensure();
    // The end of an upgrade that stopped part-way ends its progress line; a complete one has.
    const bool show = !p.finished || (p.done > 0 && p.done < p.total);
    if (show && stderrIsTerminal()) {
        const std::string line = p.finished ? std::string("\n") : "\r" + describeProgress(p) + (p.done >= p.total ? " \n" : " ");
        bool written = writeTo("stderr", line);
        if (written) {
            PyObject* err = PySys_GetObject("stderr");
            if (err != nullptr && err != Py_None) {
                Py_INCREF(err);
                PyObject* flushed = PyObject_CallMethod(err, "flush", nullptr);
                written = flushed != nullptr;
                Py_XDECREF(flushed);
                Py_DECREF(err);
            }
        }
        if (!written && !keepInterruptFromWrite()) reportUnraisable("showing the upgrade's progress");
    }
    PyGILState_Release(gil);
}

}  // namespace

// Everything the command object prints goes to Python's sys.stdout, so the console and script
// capture see it. Called without the GIL; takes it only for the write.
void printToPythonStdout(const std::string& text) {
    endThreadIfInterpreterEnded();
    const PyGILState_STATE gil = PyGILState_Ensure();
    if (!writeTo("stdout", text) && !keepInterruptFromWrite()) reportUnraisable("printing a command's output");
    PyGILState_Release(gil);
}

namespace {

// The command object that wrapCommandObject hands to the next instance made on this thread.
thread_local std::shared_ptr<CommandContext> adopted;

struct ItlaHandle {
    std::shared_ptr<CommandContext> itla = adopted ? std::exchange(adopted, nullptr) : newCommandContext();
};

// The bound class of the command object's core, looked up once per module initialisation.
const py::detail::type_info* core_type = nullptr;

// The command object of a core instance. The members take `self` as it comes and check it here:
// an instance made with __new__ alone holds no command object, and a member function can be
// called with any object at all (`type(it).baud.fget(5)`); both are a TypeError.
std::shared_ptr<CommandContext> commandObject(py::handle self) {
    if (!core_type || !PyObject_TypeCheck(self.ptr(), core_type->type))
        throw TypeError("Expected the command object, not '" + typeName(self) + "'.");
    auto* instance = reinterpret_cast<py::detail::instance*>(self.ptr());
    // With the simple layout the core is the instance's only bound class: no search for it.
    const py::detail::value_and_holder core =
        instance->simple_layout ? instance->get_value_and_holder() : instance->get_value_and_holder(core_type, false);
    if (!core || !core.holder_constructed()) throw TypeError("The command object was never initialised.");
    return core.value_ptr<ItlaHandle>()->itla;
}

// Reads a value of the command object without holding the GIL while it waits for the link lock.
template <class F>
auto released(py::handle self, F f) {
    std::shared_ptr<CommandContext> keep = commandObject(self);
    if constexpr (std::is_void_v<decltype(f(*keep))>) {
        withoutGil([&] {
            f(*keep);
            return true;
        });
    } else {
        return withoutGil([&] { return f(*keep); });
    }
}

// Raises the Python exception for the C++ exception being handled, as pybind11 does for the
// functions it binds: the module's translators first, then pybind11's own.
void raiseCurrentException() {
    try {
        throw;
    } catch (py::error_already_set& e) {
        e.restore();
        return;
    } catch (...) {
        if (py::detail::apply_exception_translators(py::detail::get_local_internals().registered_exception_translators))
            return;
        if (py::detail::apply_exception_translators(py::detail::get_internals().registered_exception_translators))
            return;
        PyErr_SetString(PyExc_SystemError, "An exception of the command object was not translated.");
    }
}

// self._call(index, args): runs command `index` of the table with the argument tuple. Every
// method of `it` comes here, so it is written for the fast calling convention of the C API
// instead of going through pybind11's general dispatcher (argument vectors, overload loop and a
// type lookup by name for each argument).
//
// Not noexcept: a thread that is ending while in a command unwinds through here (see withoutGil).
PyObject* callCommand(PyObject* self, PyObject* const* args, Py_ssize_t nargs) {
    try {
        if (nargs != 2 || !PyTuple_Check(args[1])) throw TypeError("_call() takes a command index and an argument tuple.");
        const Py_ssize_t index = PyLong_AsSsize_t(args[0]);
        if (index == -1 && PyErr_Occurred()) throw py::error_already_set();
        const CommandTable& table = commandTable();
        if (index < 0 || static_cast<std::size_t>(index) >= table.size()) throw py::index_error("no such command");
        std::shared_ptr<CommandContext> keep = commandObject(self);

        const Py_ssize_t count = PyTuple_GET_SIZE(args[1]);
        std::vector<Value> values;
        values.reserve(static_cast<std::size_t>(count));
        for (Py_ssize_t i = 0; i < count; ++i) values.push_back(toValue(PyTuple_GET_ITEM(args[1], i)));
        const CommandSpec& spec = table[static_cast<std::size_t>(index)];
        const Value result = withoutGil([&] { return runCommand(*keep, spec, std::move(values)); });
        return fromValue(result).release().ptr();
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (...) {
        raiseCurrentException();
        return nullptr;
    }
}

PyMethodDef call_method = {"_call", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&callCommand)),
                           METH_FASTCALL, "Runs a command of the command table with a tuple of arguments."};

// The methods' code: as the build compiled it, when this Python reads that bytecode and the table
// gives the text the build saw; compiled here otherwise.
py::object commandMethodsCode() {
    const std::string source = commandMethodsSource();
    if (PyImport_GetMagicNumber() == kCommandMethodsCodeMagic && source == kCommandMethodsSource) {
        PyObject* code = PyMarshal_ReadObjectFromString(reinterpret_cast<const char*>(kCommandMethodsCode.data()),
                                                        static_cast<Py_ssize_t>(kCommandMethodsCode.size()));
        if (!code) throw py::error_already_set();
        return py::reinterpret_steal<py::object>(code);
    }
    return py::module_::import("builtins").attr("compile")(source, kCommandMethodsFile, "exec",
                                                          py::arg("dont_inherit") = true);
}

}  // namespace

std::shared_ptr<CommandContext> newCommandContext() {
    auto it = std::make_shared<CommandContext>(&printToPythonStdout);
    it->setProgressSink(&progressToTerminal);
    return it;
}

py::object wrapCommandObject(std::shared_ptr<CommandContext> link) {
    if (!link) throw UsageError("There is no command object to wrap.");
    adopted = std::move(link);
    // Also when making the instance fails before it took the command object.
    struct Forget {
        ~Forget() { adopted.reset(); }
    } forget;
    return py::module_::import("valdane").attr("ITLA")();
}

std::shared_ptr<ITLA> commandLink(py::handle commandObject) {
    return py::cast<const ItlaHandle&>(commandObject).itla;
}

void bindItla(py::module_& m) {
    py::class_<ItlaHandle> core(m, "_ITLACore");
    core_type = py::detail::get_type_info(typeid(ItlaHandle));
    PyObject* call = PyDescr_NewMethod(reinterpret_cast<PyTypeObject*>(core.ptr()), &call_method);
    if (!call) throw py::error_already_set();
    core.attr("_call") = py::reinterpret_steal<py::object>(call);
    core.def(py::init<>())
        .def("openPort",
             [](py::handle h, py::object port, py::object baud) -> py::object {
                 const PortDesignation designation = portDesignation(toValue(port));
                 const auto rate = baudRate(toValue(baud));
                 if (!rate) throw TypeError("openPort() needs a baud rate, for example 9600.");
                 auto r = released(h, [&](ITLA& it) { return it.openPort(designation, *rate); });
                 return r ? fromValue(*r) : py::none();
             },
             py::arg("port"), py::arg("baud"))
        .def("__repr__", [](py::handle h) { return released(h, [](ITLA& it) { return it.description(); }); })
        .def("__str__", [](py::handle h) { return released(h, [](ITLA& it) { return it.description(); }); })
        .def_property_readonly("baud", [](py::handle h) { return released(h, [](ITLA& it) { return it.baud(); }); })
        .def_property_readonly("port", [](py::handle h) { return released(h, [](ITLA& it) { return it.port(); }); })
        .def_property(
            "debug_level",
            [](py::handle h) { return released(h, [](ITLA& it) { return it.debugLevel(std::nullopt); }); },
            [](py::handle h, py::object level) {
                const Value v = toValue(level);
                if (!v.is<long long>() && !v.is<bool>())
                    throw TypeError("debug_level is a bit mask: a whole number, not " + kindName(v) + ".");
                const long long mask = v.is<bool>() ? v.as<bool>() : v.as<long long>();
                released(h, [&](ITLA& it) { return it.debugLevel(mask); });
            })
        .def_property_readonly("Calvix", [](py::handle h) { return released(h, [](ITLA& it) { return it.calvix(); }); })
        .def_property_readonly("Calvix_AEA", [](py::handle h) {
            return py::bytes(released(h, [](ITLA& it) { return it.calvixAea(); }));
        })
        .def_property_readonly("module_packet", [](py::handle h) -> py::object {
            auto p = released(h, [](ITLA& it) { return it.toModulePacket(); });
            return p ? py::cast(p) : py::none();
        });
    // The unit address of the bridge: any number reads back as it was set.
    for (const char* name : BridgeAddress::kFieldNames) {
        std::string field = name;
        core.def_property(
            name,
            [field](py::handle h) { return fromValue(released(h, [&](ITLA& it) { return it.addressField(field); })); },
            [field](py::handle h, py::object value) {
                Value v = toValue(value);
                released(h, [&](ITLA& it) { it.setAddressField(field, std::move(v)); });
            });
    }
    // The family switches: any value reads back as it was set.
    for (const FamilyRow& entry : kFamilies) {
        const Family which = entry.family;
        core.def_property(
            entry.attribute,
            [which](py::handle h) {
                return fromValue(released(h, [&](CommandContext& it) { return it.familySwitch(which); }));
            },
            [which](py::handle h, py::object value) {
                Value v = toValue(value);
                released(h, [&](CommandContext& it) { it.setFamilySwitch(which, std::move(v)); });
            });
    }

    // The user-facing class: one generated method per command of the table.
    py::dict scope;
    scope["__builtins__"] = py::module_::import("builtins");
    // Under a name of its own (kCommandMethodsFile), so that tracebacks say where the methods live.
    py::module_::import("builtins").attr("exec")(commandMethodsCode(), scope);
    py::dict attrs;
    attrs["__module__"] = m.attr("__name__");
    attrs["__doc__"] = "The command object: connect to a laser module and run its commands.";
    for (const CommandSpec& spec : commandTable()) {
        py::object fn = scope[spec.name.c_str()];
        fn.attr("__doc__") = spec.help;
        fn.attr("__qualname__") = "ITLA." + spec.name;
        attrs[spec.name.c_str()] = fn;
    }
    const std::pair<const char*, unsigned> constants[] = {
        {"DEBUG_NONE", ITLA::DEBUG_NONE},
        {"DEBUG_MODULE_BOUND_REGISTER", ITLA::DEBUG_MODULE_BOUND_REGISTER},
        {"DEBUG_HOST_BOUND_REGISTER", ITLA::DEBUG_HOST_BOUND_REGISTER},
        {"DEBUG_REGISTER", ITLA::DEBUG_REGISTER},
        {"DEBUG_MODULE_BOUND_PACKET", ITLA::DEBUG_MODULE_BOUND_PACKET},
        {"DEBUG_HOST_BOUND_PACKET", ITLA::DEBUG_HOST_BOUND_PACKET},
        {"DEBUG_PACKET", ITLA::DEBUG_PACKET},
        {"DEBUG_FUNCTION", ITLA::DEBUG_FUNCTION},
        {"DEBUG_PACKET_STRING", ITLA::DEBUG_PACKET_STRING}};
    for (const auto& [name, value] : constants) attrs[name] = py::int_(value);
    py::object type = py::module_::import("builtins").attr("type");
    m.attr("ITLA") = type("ITLA", py::make_tuple(core), attrs);

    // Shortens (or restores) the command object's fixed waits on its line, for tests against
    // virtual devices, which answer at once. Not a command of `it`: it is not in its help. Each
    // keyword is a time in seconds, read_attempts a count; returns the timings now in force.
    m.def("_link_timings", [](py::handle it, py::kwargs changes) {
        std::shared_ptr<CommandContext> link = commandObject(it);
        LinkTimings t = link->timings();
        using ms = std::chrono::milliseconds;
        const std::pair<const char*, ms LinkTimings::*> waits[] = {
            {"read_timeout", &LinkTimings::read_timeout},
            {"bridge_line_timeout", &LinkTimings::bridge_line_timeout},
            {"amplifier_read_timeout", &LinkTimings::amplifier_read_timeout},
            {"amplifier_answer_wait", &LinkTimings::amplifier_answer_wait},
            {"upgrade_quiet_pause", &LinkTimings::upgrade_quiet_pause},
            {"upgrade_poll_pause", &LinkTimings::upgrade_poll_pause},
            {"upgrade_run_pause", &LinkTimings::upgrade_run_pause},
            {"upgrade_check_limit", &LinkTimings::upgrade_check_limit}};
        for (const auto& [key, value] : changes) {
            const std::string name = py::str(key);
            if (name == "read_attempts") {
                t.read_attempts = std::max(1, value.cast<int>());
                continue;
            }
            bool known = false;
            for (const auto& [wait_name, member] : waits) {
                if (name != wait_name) continue;
                const double seconds = value.cast<double>();
                if (!(seconds >= 0 && seconds <= 3600)) throw ValueError(name + " must be 0 to 3600 seconds.");
                t.*member = ms(static_cast<long long>(seconds * 1000 + 0.5));
                known = true;
            }
            if (!known) throw TypeError("_link_timings() got an unexpected keyword argument '" + name + "'");
        }
        if (changes.size() > 0) link->setTimings(t);
        py::dict now;
        now["read_attempts"] = t.read_attempts;
        for (const auto& [wait_name, member] : waits) now[wait_name] = static_cast<double>((t.*member).count()) / 1000.0;
        return now;
    });

    // The link's text as the console's status bar shows it ("COM5  rfc2217://lab-ts1:2001  9600
    // baud  direct  connected"), for tests and tools. Not a command of `it`; never waits for the link.
    m.def("_link_status", [](py::handle it) { return linkStatusText(commandObject(it)->linkReport()); });
}

}  // namespace valdane::binding
