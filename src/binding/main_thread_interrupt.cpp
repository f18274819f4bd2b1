#include "binding/main_thread_interrupt.h"

#include <pybind11/pybind11.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "base/wait_cancel.h"

namespace valdane::binding {

namespace {

std::atomic<bool> enabled{false};

// The token of the main thread's work. Never destroyed: a signal never meets a token that is gone.
WaitCancel& mainToken() {
    static WaitCancel* token = new WaitCancel;
    return *token;
}

// The token that SIGINT cancels: the main thread's while it runs work, otherwise none.
std::atomic<WaitCancel*> armedToken{nullptr};

// The handler that was in place when ours went in; ours hands every signal on to it.
std::atomic<void (*)(int)> nextHandler{nullptr};
std::atomic<void (*)(int, siginfo_t*, void*)> nextAction{nullptr};

void onInterrupt(int signal, siginfo_t* info, void* context) {
    // Async-signal-safe: atomics, an eventfd write, and the handler found (Python's notes the signal).
    const int savedErrno = errno;
    if (WaitCancel* token = armedToken.load()) token->cancel();
    if (auto action = nextAction.load()) action(signal, info, context);
    else if (auto handler = nextHandler.load()) handler(signal);
    errno = savedErrno;
}

// Puts our handler in front of the process's. Python puts its own back whenever the program sets
// a handler (signal.signal, as a Jupyter kernel does around every cell), so this looks each time.
// False when there is no handler to hand the signal on to: with the default action or the signal
// ignored, a Ctrl+C is not Python's to raise and nothing here changes what it does.
bool installHandler() {
    struct sigaction current {};
    if (sigaction(SIGINT, nullptr, &current) != 0) return false;
    const bool withInfo = (current.sa_flags & SA_SIGINFO) != 0;
    if (withInfo && current.sa_sigaction == &onInterrupt) return true;
    if (!withInfo && (current.sa_handler == SIG_DFL || current.sa_handler == SIG_IGN)) return false;
    if (withInfo) {
        nextHandler = nullptr;
        nextAction = current.sa_sigaction;
    } else {
        nextAction = nullptr;
        nextHandler = current.sa_handler;
    }
    struct sigaction ours = current;
    ours.sa_sigaction = &onInterrupt;
    ours.sa_flags = current.sa_flags | SA_SIGINFO;
    return sigaction(SIGINT, &ours, nullptr) == 0;
}

// Python's main thread in a plain Python process is the process's first thread, whose thread id
// is the process id; the signal handlers of Python run there.
bool onMainThread() {
    thread_local const bool main = ::syscall(SYS_gettid) == ::getpid();
    return main;
}

}  // namespace

void enableMainThreadInterrupts() { enabled = true; }

MainThreadInterrupt::MainThreadInterrupt() {
    if (!enabled.load(std::memory_order_relaxed) || WaitCancel::current() != nullptr || !onMainThread()) return;
    if (!installHandler()) return;
    WaitCancel& token = mainToken();
    if (token.pending() || token.posted()) token.reset();  // a Ctrl+C of earlier work is not this work's
    scope_.emplace(&token);
    armedToken = &token;
    // A Ctrl+C that came just before the token was armed is noted by Python only: raise it now
    // instead of after the work's time-outs.
    if (PyErr_CheckSignals() != 0) {
        disarm();
        throw pybind11::error_already_set();
    }
}

MainThreadInterrupt::~MainThreadInterrupt() { disarm(); }

void MainThreadInterrupt::disarm() noexcept {
    if (!scope_) return;
    armedToken = nullptr;
    scope_.reset();
}

void takeNotedInterrupt() {
    if (!enabled.load(std::memory_order_relaxed) || !onMainThread()) return;
    PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    if (PyErr_CheckSignals() == 0 || PyErr_ExceptionMatches(PyExc_KeyboardInterrupt)) {
        PyErr_Clear();
        PyErr_Restore(type, value, traceback);
        return;
    }
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(traceback);
}

bool keepInterruptFromWrite() {
    if (armedToken.load() == nullptr || !onMainThread() || !PyErr_ExceptionMatches(PyExc_KeyboardInterrupt)) return false;
    PyErr_Clear();
    PyErr_SetInterruptEx(SIGINT);
    mainToken().cancel();
    return true;
}

}  // namespace valdane::binding
