#pragma once
// Running core work without the GIL, and printing to Python's sys.stdout from a thread that does
// not hold it: shared by the command object and the tools beside it (monitor, sweep).
#include <Python.h>
#include <cxxabi.h>
#include <pthread.h>

#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "binding/main_thread_interrupt.h"

namespace valdane::binding {

// Called before the GIL is taken back. While the interpreter shuts down, taking the GIL ends a
// daemon thread (pthread_exit); once it has shut down, no call into it may be made at all, not even
// to take the GIL, and the thread ends the same way here.
inline void endThreadIfInterpreterEnded() {
    if (!Py_IsInitialized()) pthread_exit(nullptr);
}

// Runs f without the GIL and takes the GIL back afterwards, also when f fails.
//
// Taking the GIL back is where a thread learns that the interpreter is ending (a daemon thread
// still in a command when the program exits): CPython then ends the thread with pthread_exit,
// which unwinds its stack as a "forced unwind" exception. That must run freely to the thread's
// start: it is never thrown from a destructor (which would end the process with
// std::terminate), while another exception is on its way, or into a noexcept function, and it is
// never swallowed. The same holds for a print from inside f, which takes the GIL too.
//
// On the main thread of a plain Python process, Ctrl+C ends f's waits (see MainThreadInterrupt).
template <class F>
auto withoutGil(F f) {
    const MainThreadInterrupt interruptible;
    PyThreadState* const saved = PyEval_SaveThread();
    std::exception_ptr failure;
    std::optional<decltype(f())> result;
    try {
        result.emplace(f());
    } catch (abi::__forced_unwind&) {
        throw;  // the thread is ending; the GIL is not ours to take back
    } catch (...) {
        failure = std::current_exception();
    }
    endThreadIfInterpreterEnded();
    PyEval_RestoreThread(saved);  // may end the thread (see above): nothing is in flight here
    if (failure) std::rethrow_exception(failure);
    return std::move(*result);
}

// Writes text to Python's sys.stdout, so the console and script capture see it. Called without
// the GIL; takes it only for the write.
void printToPythonStdout(const std::string& text);

}  // namespace valdane::binding
