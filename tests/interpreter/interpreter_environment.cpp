/*
 * Holds the shared pieces every interpreter test uses. Recorder appends each write under one
 * mutex, so take() and waitFor() see whole writes in order. recorder() hands out one process-wide
 * Recorder that is never freed. sharedInterpreter() builds one ShellInterpreter on first use, over
 * the console namespace that main has already put on __main__. waitUntil polls a condition until a
 * deadline, and waitFor uses it to look for text in the recording.
 */
#include "interpreter_environment.h"

#include <pybind11/embed.h>

#include <thread>

#include "interpreter/program_module.h"

namespace py = pybind11;

namespace valdane::interpreter_test {

void Recorder::write(interpreter::Stream, std::string_view text) {
    std::lock_guard lock(mutex_);
    text_.append(text);
}

std::string Recorder::take() {
    std::lock_guard lock(mutex_);
    // Reading and clearing happen under one lock, so no write can fall between them and be lost.
    return std::exchange(text_, {});
}

bool Recorder::waitFor(const std::string& part, std::chrono::seconds limit) {
    return waitUntil(
        [&] {
            std::lock_guard lock(mutex_);
            // Only text since the last take() is searched; a part split across several writes is
            // found once all of it has arrived.
            return text_.find(part) != std::string::npos;
        },
        limit);
}

Recorder& recorder() {
    // Never destroyed: threads that outlive a test may still write to it.
    static Recorder& instance = *new Recorder();
    return instance;
}

std::shared_ptr<interpreter::ShellInterpreter> sharedInterpreter() {
    static std::shared_ptr<interpreter::ShellInterpreter> interpreter = [] {
        py::gil_scoped_acquire gil;
        // main must have set console_namespace on __main__ before the first call; the
        // function-local static builds the interpreter once, even if several threads call it.
        py::object locals = py::module_::import("__main__").attr("console_namespace");
        auto made = std::make_shared<interpreter::ShellInterpreter>(interpreter::shellInterpreterClass(), locals,
                                                                  interpreter::ShellInterpreter::Options{});
        made->redirect(interpreter::StdStream::Out, true);
        made->redirect(interpreter::StdStream::Err, true);
        made->redirect(interpreter::StdStream::In, true);
        return made;
    }();
    return interpreter;
}

interpreter::ShellInterpreter& consoleInterpreter() { return *sharedInterpreter(); }

bool waitUntil(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        // done() runs at least once before the deadline is checked, so a limit of zero still sees
        // a condition that is already true.
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace valdane::interpreter_test
