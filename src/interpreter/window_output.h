#pragma once
// The console window's output destination: the one place where the console's Python streams
// meet the window (OutputRouting decides per thread what goes here; this queues it for the
// window). No window toolkit here: the window attaches an OutputView, which shows text and
// posts to its own thread.
//
// Python code on any thread (statements on the interpreter thread, script segments that do not
// capture, threads they start) writes to sys.stdout and sys.stderr; the text is queued here and
// shown by the view on the window's thread, in the order in which it was written. A writer never
// waits for the window's thread to do a particular piece of work: it appends to the queue and,
// when no flush is on its way, posts one. The view also flushes at the points where order
// matters: before a statement starts, when it ends, and when it asks for input.
//
// Back-pressure: the queue holds at most about kQueueLimit bytes. A writer that finds it full
// waits (waitForRoom) until the window has taken some of it, or until its thread's wait token is
// cancelled (Ctrl+C, a close, SIGINT), or until the view goes; it never queues without end.
// The window takes the queue in batches, at most one per kFramePeriod; a batch is as large as
// the window shows within about kFrameBudget (it adapts to the machine), so that the window
// keeps drawing and answering keys during a flood.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "interpreter/output_routing.h"

namespace valdane::interpreter {

struct OutputChunk {
    Stream stream;
    std::string text;
};

// What the queue needs of the window's console view. showOutput and flushAfter are called on
// the window's thread; post on any thread.
class OutputView {
public:
    virtual ~OutputView() = default;
    // Shows the chunks; they may be moved from.
    virtual void showOutput(std::vector<OutputChunk>& chunks) = 0;
    // Asks for WindowOutput::flushFrame() on the window's thread after `delay` (the next frame).
    virtual void flushAfter(std::chrono::milliseconds delay) = 0;
    // Runs `work` on the window's thread soon; must not wait for that thread.
    virtual void post(std::function<void()> work) = 0;
};

// The console window's output destination (see OutputRouting).
class WindowOutput : public OutputDestination {
public:
    // What may wait for the window before a writer has to wait.
    static constexpr std::size_t kQueueLimit = 2u << 20;
    // The window takes output at most this often, and spends about this long on a batch.
    static constexpr std::chrono::milliseconds kFramePeriod{25};
    static constexpr std::chrono::milliseconds kFrameBudget{30};

    static WindowOutput& instance();

    // The view attaches itself on the window's thread when it is built and detaches when it
    // goes. Attaching makes this the default output destination. Detaching releases every
    // waiting writer.
    void attach(OutputView* sink);
    void detach(OutputView* sink);

    // Any thread. Without a view the text goes to the process's own stream.
    void write(Stream stream, std::string_view text) override;
    bool full() const override;
    bool waitForRoom(WaitCancel* token) override;

    // Window thread: hands all queued output to the view (where order matters: before a
    // statement, at its end, before input()).
    void flush();
    // Window thread: hands the next batch to the view, and asks for the next frame if more waits.
    void flushFrame();

    // Bytes waiting for the window (for tests and benchmarks).
    std::size_t queuedBytes() const { return queued_.load(); }

private:
    WindowOutput();
    ~WindowOutput() override;
    // Window thread: a posted flush; waits for the next frame when the last flush was too recent.
    void flushPosted();
    // Shows chunks and adapts the batch size to the time that took.
    void show(OutputView* sink, std::vector<OutputChunk>& chunks);

    std::mutex mutex_;
    std::vector<OutputChunk> queue_;
    std::atomic<std::size_t> queued_{0};
    bool flushPosted_ = false;
    OutputView* sink_ = nullptr;
    std::atomic<bool> attached_{false};
    std::atomic<std::thread::id> viewThread_{};  // the thread that attached the view
    std::chrono::steady_clock::time_point lastFlush_{};
    std::size_t batchBytes_ = 256u << 10;  // window thread only
    int roomFd_ = -1;  // an eventfd, readable after the window took the queue
};

}  // namespace valdane::interpreter
