#pragma once
// The meeting point of the console's Python streams and the console widget.
//
// Python code on any thread (statements on the interpreter thread, script segments that do not
// capture, threads they start) writes to sys.stdout and sys.stderr; the text is queued here and
// shown by the widget on the GUI thread, in the order in which it was written. A writer never
// waits for the GUI thread: it appends to the queue and, when no flush is on its way, posts
// one. The widget also flushes at the points where order matters: before a statement starts,
// when it ends, and when it asks for input.
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "interpreter/output_routing.h"

namespace valdane::console {

struct OutputChunk {
    Stream stream;
    std::string text;
};

// What the hub needs of the console widget. Called on the GUI thread.
class ConsoleSink {
public:
    virtual ~ConsoleSink() = default;
    // Shows the chunks; they may be moved from.
    virtual void showOutput(std::vector<OutputChunk>& chunks) = 0;
};

// The console window's output destination (see OutputRouting).
class ConsoleHub : public OutputDestination {
public:
    static ConsoleHub& instance();

    // The widget attaches itself when it is built and detaches when it goes. Attaching makes
    // the hub the default output destination.
    void attach(ConsoleSink* sink);
    void detach(ConsoleSink* sink);

    // Any thread. Without a widget the text goes to the process's own stream.
    void write(Stream stream, std::string_view text) override;

    // GUI thread: hands all queued output to the widget.
    void flush();

private:
    ConsoleHub() = default;

    std::mutex mutex_;
    std::vector<OutputChunk> queue_;
    bool flushPosted_ = false;
    ConsoleSink* sink_ = nullptr;
};

}  // namespace valdane::console
