#include "interpreter/program_end.h"

#include <pybind11/pybind11.h>

#include <algorithm>

namespace py = pybind11;

namespace valdane::interpreter {

namespace {

// The module if Python has loaded it (nothing is imported for the end).
py::object loadedModule(const char* name) {
    py::dict modules = py::module_::import("sys").attr("modules");
    if (!modules.contains(name)) return py::none();
    return modules[name];
}

}  // namespace

std::vector<std::string> endPythonThreads(std::chrono::milliseconds limit) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + limit;
    const auto secondsLeft = [deadline] {
        return std::max(0.0, std::chrono::duration<double>(deadline - Clock::now()).count());
    };
    std::vector<std::string> left;
    // The render thread first: the charts' threads hand their draws to it.
    try {
        // Also named valdane_plot_backend, matplotlib's name of it.
        const py::object backend = loadedModule("valdane_shell.figure_backend");
        if (!backend.is_none() && !backend.attr("_end")(secondsLeft()).cast<bool>())
            left.emplace_back("the figure render thread");
    } catch (py::error_already_set&) {
        // A backend that cannot tell has no thread to wait for.
    }
    try {
        const py::object valdane = loadedModule("valdane");
        if (!valdane.is_none() && py::hasattr(valdane, "_stop_all")) {
            const py::list running = valdane.attr("_stop_all")(secondsLeft());
            for (std::size_t k = 0; k < running.size(); ++k) left.emplace_back("a monitor's live chart thread");
        }
    } catch (py::error_already_set&) {
        // The monitors end with the process.
    }
    return left;
}

std::string leftBehindLine(const std::string& what) {
    return "valdane-cli: at exit, left running: " + what + "\n";
}

}  // namespace valdane::interpreter
