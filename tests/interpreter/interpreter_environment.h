#pragma once
// The console's embedded Python without a window: one interpreter session for the whole test
// process (as one program holds one), the console namespace, and a destination that records what
// the console's streams write.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "interpreter/output_routing.h"
#include "interpreter/shell_interpreter.h"

namespace valdane::interpreter_test {

// The default output destination of the process while the tests run: it keeps what is written,
// in order, both streams in one text.
class Recorder : public interpreter::OutputDestination {
public:
    void write(interpreter::Stream stream, std::string_view text) override;
    // Everything recorded since the last take(), which empties it.
    std::string take();
    // Waits (30 s at most) until the text recorded since the last take() holds `part`.
    bool waitFor(const std::string& part, std::chrono::seconds limit = std::chrono::seconds(30));

private:
    std::mutex mutex_;
    std::string text_;
};

Recorder& recorder();

// The console interpreter over the console namespace (statements typed at the console run in
// it), made once. Take the GIL to use its object; its methods take it themselves.
interpreter::ShellInterpreter& consoleInterpreter();
std::shared_ptr<interpreter::ShellInterpreter> sharedInterpreter();

// Waits for `done` (checked every few milliseconds) for at most `limit`; false when it did not
// come: the test has failed, not run slowly.
bool waitUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(30));

}  // namespace valdane::interpreter_test
