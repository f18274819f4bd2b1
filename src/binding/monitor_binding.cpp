// The cores of valdane.Monitor and valdane.sweep: the sampling runs in C++ (src/commands) without
// the GIL; the Python classes around these cores (monitor_tools.py, run into the module) give the
// table, the plot, the context manager and the registry.
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>

#include "base/errors.h"
#include <pybind11/eval.h>
#include <pybind11/stl.h>
// After pybind11, which includes Python.h that it needs.
#include <marshal.h>

#include "binding/bindings.h"
#include "binding/command_link.h"
#include "binding/gil_release.h"
#include "binding/monitor_tools_source.h"
#include "commands/command_context.h"
#include "tools/monitor.h"
#include "tools/sweep.h"

namespace py = pybind11;

namespace valdane::binding {

namespace {

std::shared_ptr<CommandContext> contextOf(py::handle it) {
    std::shared_ptr<ITLA> link;
    try {
        link = commandLink(it);
    } catch (const py::cast_error&) {
        throw TypeError("Expected the command object `it`, not '" + std::string(py::str(py::type::of(it).attr("__name__"))) +
                        "'.");
    }
    return std::static_pointer_cast<CommandContext>(link);
}

std::vector<std::string> namesOf(py::handle names) {
    if (py::isinstance<py::str>(names)) return {names.cast<std::string>()};
    std::vector<std::string> out;
    for (py::handle n : py::iter(names)) {
        if (!py::isinstance<py::str>(n)) throw TypeError("Quantities are named by texts, such as \"oop\".");
        out.push_back(n.cast<std::string>());
    }
    return out;
}

py::list columnList(const std::vector<Column>& columns) {
    py::list out;
    for (const Column& c : columns) out.append(py::make_tuple(c.name, c.unit));
    return out;
}

// What a chart needs to know of each column: (name, unit, decimals, flag, quantity).
py::list columnLayout(const std::vector<Column>& columns) {
    py::list out;
    for (const Column& c : columns) out.append(py::make_tuple(c.name, c.unit, c.decimals, c.flag, c.quantity));
    return out;
}

// The samples as (times in POSIX seconds, one list per column with None for empty cells, statuses).
py::tuple rowsOf(const std::vector<Sample>& samples, std::size_t width) {
    py::list times, statuses, columns;
    std::vector<py::list> cells(width);
    for (const Sample& s : samples) {
        times.append(std::chrono::duration<double>(s.time.time_since_epoch()).count());
        statuses.append(s.status);
        for (std::size_t c = 0; c < width; ++c) {
            if (c < s.values.size() && s.values[c]) cells[c].append(*s.values[c]);
            else cells[c].append(py::none());
        }
    }
    for (auto& c : cells) columns.append(std::move(c));
    return py::make_tuple(times, columns, statuses);
}

const char* stateName(Monitor::State s) {
    switch (s) {
        case Monitor::State::Running: return "running";
        case Monitor::State::Paused: return "paused";
        case Monitor::State::Stopped: return "stopped";
    }
    return "stopped";
}

// The Python object of a monitor. The last reference may go while the GIL is held, and the
// monitor's thread may be waiting for the GIL to print: the monitor is ended without it.
struct MonitorCore {
    std::shared_ptr<Monitor> monitor;
    ~MonitorCore() {
        if (!monitor) return;
        if (Py_IsInitialized() && PyGILState_Check()) {
            PyThreadState* saved = PyEval_SaveThread();
            monitor.reset();
            PyEval_RestoreThread(saved);
        } else {
            monitor.reset();
        }
    }
};

// A sweep's core and the CSV file it writes.
struct SweepCore {
    std::shared_ptr<CommandContext> it;
    std::unique_ptr<Sweep> sweep;
    std::unique_ptr<CsvLog> csv;
    // The rows measured so far: kept here, so that a row is kept as soon as its step returns,
    // whenever a KeyboardInterrupt arrives.
    std::vector<Sample> rows;
};

}  // namespace

void bindMonitor(py::module_& m) {
    py::class_<MonitorCore>(m, "_MonitorCore")
        .def(py::init([](py::handle it, py::handle names, double period, std::optional<std::string> csv, bool overwrite,
                         long long history) {
                 if (history <= 0) throw ValueError("history must keep at least one sample.");
                 MonitorOptions options;
                 options.quantities = namesOf(names);
                 options.period = period;
                 options.csv_path = std::move(csv);
                 options.overwrite = overwrite;
                 options.history = static_cast<std::size_t>(history);
                 auto context = contextOf(it);
                 auto core = std::make_unique<MonitorCore>();
                 core->monitor = withoutGil([&] {
                     return std::make_shared<Monitor>(context, std::move(options), &printToPythonStdout);
                 });
                 return core;
             }),
             py::arg("it"), py::arg("quantities"), py::arg("period"), py::arg("csv"), py::arg("overwrite"),
             py::arg("history"))
        .def("stop", [](MonitorCore& self) { withoutGil([&] { self.monitor->stop(); return true; }); })
        .def_property_readonly("state", [](const MonitorCore& self) { return stateName(self.monitor->state()); })
        .def_property_readonly("status", [](const MonitorCore& self) { return self.monitor->statusText(); })
        .def_property_readonly("samples", [](const MonitorCore& self) { return self.monitor->samples(); })
        .def_property_readonly("exchanges", [](const MonitorCore& self) { return self.monitor->exchanges(); })
        .def_property_readonly("history", [](const MonitorCore& self) { return self.monitor->historySize(); })
        .def_property_readonly("period", [](const MonitorCore& self) { return self.monitor->period(); })
        .def_property_readonly("quantities", [](const MonitorCore& self) { return self.monitor->quantities(); })
        .def_property_readonly("columns", [](const MonitorCore& self) { return columnList(self.monitor->columns()); })
        .def_property_readonly("layout", [](const MonitorCore& self) { return columnLayout(self.monitor->columns()); })
        // The samples kept, copied out of the ring without the GIL.
        .def("rows",
             [](const MonitorCore& self) {
                 const std::vector<Sample> kept = withoutGil([&] { return self.monitor->history(); });
                 return rowsOf(kept, self.monitor->columns().size());
             })
        // What a chart shows: (times, one list per chosen column, samples in the window) of the
        // last `seconds` before the newest sample, thinned to at most `points` points. The ring is
        // read without the GIL, from its newest end; only the points shown become Python objects.
        .def(
            "chart",
            [](const MonitorCore& self, double seconds, const std::vector<std::size_t>& columns, std::size_t points) {
                const std::size_t width = self.monitor->columns().size();
                for (std::size_t c : columns)
                    if (c >= width) throw ValueError("No column " + std::to_string(c) + " in this monitor.");
                ChartWindow window = withoutGil([&] { return self.monitor->chart(seconds, columns, points); });
                return py::make_tuple(py::cast(window.times), py::cast(window.values), window.samples);
            },
            py::arg("seconds"), py::arg("columns"), py::arg("points"));

    py::class_<SweepCore>(m, "_SweepCore")
        .def(py::init([](py::handle it, const std::string& setting, py::handle measure, std::optional<double> settle,
                         double settle_timeout, std::optional<std::string> csv, bool overwrite) {
                 SweepOptions options;
                 if (setting == "channel") options.setting = SweepSetting::Channel;
                 else if (setting == "power") options.setting = SweepSetting::Power;
                 else if (setting == "ftf") options.setting = SweepSetting::FineTune;
                 else throw ValueError("Sweep channel=, power= or ftf=.");
                 options.measure = namesOf(measure);
                 options.settle = settle;
                 options.settle_timeout = settle_timeout;
                 if (csv) CsvLog::checkName(*csv);
                 auto core = std::make_unique<SweepCore>();
                 core->it = contextOf(it);
                 withoutGil([&] {
                     core->sweep = std::make_unique<Sweep>(*core->it, std::move(options));
                     if (csv) core->csv = std::make_unique<CsvLog>(*csv, core->sweep->columns(), overwrite);
                     return true;
                 });
                 return core;
             }),
             py::arg("it"), py::arg("setting"), py::arg("measure"), py::arg("settle"), py::arg("settle_timeout"),
             py::arg("csv"), py::arg("overwrite"))
        .def_property_readonly("columns", [](const SweepCore& self) { return columnList(self.sweep->columns()); })
        .def("current", [](SweepCore& self) { return withoutGil([&] { return self.sweep->current(); }); })
        .def("set", [](SweepCore& self, double value) { return withoutGil([&] { return self.sweep->set(value); }); })
        .def("check", [](const SweepCore& self, double value) { self.sweep->check(value); })
        // One step; the row is kept and written to the CSV file before the step returns. When the
        // file cannot take the row (a full disk), the row is kept with the failure in its status,
        // the file ends with the row before, and the failure is returned: the sweep ends there.
        .def("step",
             [](SweepCore& self, double value) {
                 return withoutGil([&]() -> std::optional<std::string> {
                     self.rows.push_back(self.sweep->step(value));
                     if (!self.csv) return std::nullopt;
                     try {
                         self.csv->write(self.rows.back());
                     } catch (const FileError& e) {
                         const std::string failure = std::string("the CSV file could not be written: ") + e.what();
                         std::string& status = self.rows.back().status;
                         status += (status.empty() ? "" : "; ") + failure;
                         self.csv.reset();
                         return failure;
                     }
                     return std::nullopt;
                 });
             })
        .def_property_readonly("done", [](const SweepCore& self) { return self.rows.size(); })
        .def("rows", [](const SweepCore& self) { return rowsOf(self.rows, self.sweep->columns().size()); });

    m.def(
        "quantities",
        [] {
            py::dict table;
            for (const Quantity& q : quantityTable()) table[q.name] = py::make_tuple(q.unit, q.help);
            return table;
        },
        "quantities()\n\nThe quantities that Monitor and sweep read, as {name: (unit, what it is)}; each is\n"
        "named like the command of `it` that reads it. A unit \"\" is a count or a 0/1 flag.");

    m.def("_monitor_summaries", [] {
        py::list out;
        for (const MonitorSummary& s : runningMonitors()) out.append(py::make_tuple(s.quantities, s.status, s.samples));
        return out;
    });

    // How many exchanges of other threads the calling thread's last wait for a link lasted: how
    // long a statement waited behind a monitor, counted in exchanges.
    m.def("_last_link_wait", [] { return FairLinkLock::lastWaitExchanges(); });

    // The code compiled at build time, or the text when this Python's bytecode differs.
    py::object code;
    if (PyImport_GetMagicNumber() == kMonitorToolsCodeMagic) {
        code = py::reinterpret_steal<py::object>(PyMarshal_ReadObjectFromString(
            reinterpret_cast<const char*>(kMonitorToolsCode.data()),
            static_cast<Py_ssize_t>(kMonitorToolsCode.size())));
        if (!code) throw py::error_already_set();
    } else {
        code = py::module_::import("builtins").attr("compile")(py::str(kMonitorToolsSource), "<string>",
                                                              "exec", py::arg("dont_inherit") = true);
    }
    py::dict globals = m.attr("__dict__");
    if (!globals.contains("__builtins__")) globals["__builtins__"] = py::module_::import("builtins");
    py::module_::import("builtins").attr("exec")(code, globals);
}

}  // namespace valdane::binding
