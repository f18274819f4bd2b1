// Starts the console's embedded Python as valdane-run starts it (no window, no display), with the
// console namespace, then runs the tests with the GIL released: each test takes it where it runs
// Python, as the program's threads do.
#include <gtest/gtest.h>
#include <pybind11/embed.h>
#include <stdlib.h>

#include "interpreter/console_namespace.h"
#include "interpreter/python_session.h"
#include "interpreter_environment.h"

using namespace valdane;

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Nothing here may need a display.
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    ::unsetenv("PYTHONSTARTUP");
    interpreter::OutputRouting::instance().setDefault(&interpreter_test::recorder());
    interpreter::PythonSession python(argc > 0 ? argv[0] : "interpreter_tests");
    python.prepare(interpreter::PythonSession::newCommandObject(), {});
    python.consoleNamespace = interpreter::buildConsoleNamespace(python.commandObject);
    pybind11::module_::import("__main__").attr("console_namespace") = python.consoleNamespace;
    python.releaseGil();
    const int status = RUN_ALL_TESTS();
    python.reacquireGil();
    return status;
}
