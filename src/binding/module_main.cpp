#include "binding/main_thread_interrupt.h"
#include "binding/module.h"

// The module of a plain Python process: Ctrl+C on its main thread ends the module's waits.
PYBIND11_MODULE(valdane, m) {
    valdane::binding::defineModule(m);
    valdane::binding::enableMainThreadInterrupts();
}
