#pragma once
// The meeting point of the console's Python streams and the console widget.
//
// Python code on any thread writes to sys.stdout/sys.stderr; the text is queued here and
// handed to the widget on the GUI thread, in the order in which it was written. A writer never
// waits for the GUI thread: it appends to the queue and, when no flush is pending, posts one
// flush to the GUI thread. While a statement typed at the console runs on the GUI thread, the
// GUI thread cannot take posted work, so its writes are shown on the spot, as a line-buffered
// terminal shows them (at a line end, or on flush()), at most a number of times per interval:
// commands that print a line and then wait for the module show it at once, and a statement that
// prints a flood of lines is shown in batches.
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "interpreter/output_routing.h"

namespace valdane::console {

struct OutputChunk {
    Stream stream;
    std::string text;
};

// What the hub needs of the console widget. All calls come on the GUI thread.
class ConsoleSink {
public:
    virtual ~ConsoleSink() = default;
    // Shows the chunks; they may be moved from.
    virtual void showOutput(std::vector<OutputChunk>& chunks) = 0;
    // Reads one line typed at the console; nothing when the read was interrupted. Called
    // without the GIL.
    virtual std::optional<std::string> readLine() = 0;
    // True while a statement typed at the console runs.
    virtual bool runningStatement() const = 0;
    // Paints what changed at once, without handling input events.
    virtual void repaintNow() = 0;
};

// The console window's output destination (see OutputRouting).
class ConsoleHub : public OutputDestination {
public:
    static ConsoleHub& instance();

    // The widget attaches itself when it is built and detaches when it goes. Attaching makes
    // the hub the default output destination.
    void attach(ConsoleSink* sink);
    void detach(ConsoleSink* sink);
    ConsoleSink* sink();  // GUI thread only

    // Any thread. Without a widget the text goes to the process's own stream.
    void write(Stream stream, std::string_view text) override;
    // sys.stdout.flush(): on the GUI thread, shows a running statement's output now.
    void flushStream() override;

    // GUI thread: hands all queued output to the widget.
    void flush();

    // GUI thread (sys.stdout.flush()): shows queued output of a running statement now, within
    // the same limit as writes.
    void showRunningOutput();

    // Output of a running statement is shown at most kLiveShowsPerInterval times per interval.
    static constexpr std::chrono::milliseconds kLiveInterval{100};
    static constexpr int kLiveShowsPerInterval = 8;

private:
    ConsoleHub() = default;
    void postFlush();
    bool takeLiveShow();  // with mutex_ held

    std::mutex mutex_;
    std::vector<OutputChunk> queue_;
    bool flushPosted_ = false;
    ConsoleSink* sink_ = nullptr;
    std::chrono::steady_clock::time_point liveWindowStart_{};
    int liveShows_ = 0;
};

}  // namespace valdane::console
