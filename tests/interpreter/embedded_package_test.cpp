// The package valdane_shell as the program serves it from the texts and code compiled into it: real modules
// under their package names, whose lines tracebacks and inspect find without any file, and the
// figure backend one module under both of its names.
#include <gtest/gtest.h>

#include <pybind11/embed.h>

#include <string>

#include "binding/monitor_tools_source.h"
#include "interpreter/embedded_package.h"
#include "interpreter/figure_backend.h"
#include "interpreter_environment.h"

namespace py = pybind11;

namespace valdane::interpreter_test {
namespace {

// Runs the checks in a namespace of their own; an AssertionError's text is the failure.
void check(const char* python, const py::dict& names) {
    try {
        py::exec(python, names);
    } catch (py::error_already_set& error) {
        ADD_FAILURE() << error.what();
    }
}

TEST(EmbeddedPackage, EveryModuleIsAPackageModuleWhoseSourceInspectFinds) {
    py::gil_scoped_acquire gil;
    interpreter::importShellModule("shell_interpreter");
    int modules = 0;
    for (const interpreter::EmbeddedModule& module : interpreter::embeddedModules()) {
        SCOPED_TRACE(module.name);
        ++modules;
        py::dict names;
        names["name"] = module.name;
        names["filename"] = module.filename;
        names["is_package"] = module.isPackage;
        names["source"] = py::str(module.source);
        check(R"(
import importlib, inspect, os, sys
m = importlib.import_module(name)
assert sys.modules[name] is m and m.__name__ == name, m
assert m.__file__ == m.__spec__.origin == filename and m.__spec__.name == name, m.__spec__
assert not os.path.exists(filename), "the check needs a working folder without " + filename
assert m.__spec__.loader is m.__loader__ and m.__loader__.get_source(name) == source
assert m.__loader__.is_package(name) == is_package and hasattr(m, "__path__") == is_package
assert m.__package__ == "valdane_shell"
assert inspect.getsource(m) == source
assert m.__loader__.get_code(name) == compile(source, filename, "exec", dont_inherit=True)
)",
              names);
    }
    EXPECT_GE(modules, 8);  // the package and its seven modules
}

// The code compiled at build time is what this Python loads (a different magic number would make
// every import compile the texts again).
TEST(EmbeddedPackage, TheBuildCompiledTheCodeForThisPython) {
    py::gil_scoped_acquire gil;
    EXPECT_EQ(interpreter::kEmbeddedCodeMagic, PyImport_GetMagicNumber());
    EXPECT_EQ(binding::kMonitorToolsCodeMagic, PyImport_GetMagicNumber());
    py::dict names;
    names["source"] = py::str(binding::kMonitorToolsSource);
    names["code"] = py::bytes(reinterpret_cast<const char*>(binding::kMonitorToolsCode.data()),
                              binding::kMonitorToolsCode.size());
    check(R"(
import marshal
assert marshal.loads(code) == compile(source, "<string>", "exec", dont_inherit=True)
)",
          names);
}

TEST(EmbeddedPackage, ATracebackThroughThePackageShowsItsFileAndLine) {
    recorder().take();
    // _without_self runs a regular expression over its argument: None fails inside it.
    const interpreter::RunOutcome outcome = consoleInterpreter().push(
        "import valdane_shell.shell_interpreter as s; s._without_self(None)");
    EXPECT_FALSE(outcome.more);
    const std::string shown = recorder().take();
    for (const char* part : {"  File \"valdane_shell/shell_interpreter.py\", line ",
                             ", in _without_self\n    return re.sub(", "TypeError: "}) {
        EXPECT_NE(shown.find(part), std::string::npos) << shown;
    }
}

TEST(EmbeddedPackage, TheFigureBackendIsOneModuleUnderBothNames) {
    py::gil_scoped_acquire gil;
    interpreter::installHeadlessFigureDefault();
    check(R"(
import importlib, sys
backend = importlib.import_module("valdane_plot_backend")
assert backend is sys.modules["valdane_shell.figure_backend"], backend
assert backend.__name__ == backend.__spec__.name == "valdane_shell.figure_backend", backend.__spec__
assert backend.FigureCanvas.__module__ == "valdane_shell.figure_backend"
)",
          py::dict());
}

TEST(EmbeddedPackage, AModuleTheProgramDoesNotHoldIsAnImportError) {
    py::gil_scoped_acquire gil;
    try {
        interpreter::importShellModule("no_such_module");
        ADD_FAILURE() << "imported";
    } catch (py::error_already_set& error) {
        EXPECT_TRUE(error.matches(PyExc_ModuleNotFoundError)) << error.what();
    }
}

}  // namespace
}  // namespace valdane::interpreter_test
