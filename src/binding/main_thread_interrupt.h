#pragma once
// Ctrl+C in a plain Python process (python3, a Jupyter kernel) that imported the `valdane` module.
//
// Python's own SIGINT handler only notes the signal; the main thread sees it when it next runs
// Python code. A command waits in C++ without the GIL (a reply on a silent line, an upgrade, a
// settle pause), so the note alone would end nothing until the wait's time-out. While the main
// thread runs such work, the process's SIGINT handler is one of ours that cancels the work's
// token and then hands the signal on to the handler it found (Python's), so that the wait ends at
// once and Python still raises KeyboardInterrupt, through whatever handler the program set.
//
// The embedded programs (the console, valdane-run) route Ctrl+C themselves: their threads run
// with a token of their own, and nothing here applies to them.
#include <Python.h>

#include <optional>

#include "base/wait_cancel.h"

namespace valdane::binding {

// Called once by the importable module's initialisation, with the GIL held.
void enableMainThreadInterrupts();

// While it lives, SIGINT ends the waits of the calling thread's work, when that thread is the
// Python main thread of a process where the module was imported and no other token is in place.
// Made with the GIL held, before the GIL is released; throws pybind11::error_already_set when a
// signal that came just before has to be raised first.
class MainThreadInterrupt {
public:
    MainThreadInterrupt();
    ~MainThreadInterrupt();
    MainThreadInterrupt(const MainThreadInterrupt&) = delete;
    MainThreadInterrupt& operator=(const MainThreadInterrupt&) = delete;

private:
    void disarm() noexcept;

    std::optional<WaitCancel::Scope> scope_;
};

// For the exception translator, with the GIL held and the KeyboardInterrupt of an ended wait set
// as the current error: when the wait was ended by a SIGINT that Python has noted too, Python's
// handler runs now, so that one Ctrl+C raises one exception. A KeyboardInterrupt from it gives
// way to the one that is set (which may carry a text on how far the work got); any other
// exception that the program's handler raises replaces it.
void takeNotedInterrupt();

// For the print path of a command, with the GIL held and the error of a failed write set: a
// KeyboardInterrupt that Python raised inside the write (a Ctrl+C noted while the command ran) is
// not dropped but noted again, and the command's waits end. True when it was such an interrupt.
bool keepInterruptFromWrite();

}  // namespace valdane::binding
