#pragma once
// Where the console language's standard output and standard error go, decided per thread in
// one place.
//
// sys.stdout and sys.stderr of the console are stream objects that hand every write to
// OutputRouting. A thread that captures a stream (the script tick while it runs a segment)
// gets that stream's text into its own buffer; every other write goes to the default
// destination: the console window once it exists, otherwise the process's own streams.
//
// No wx and no Python here: the window, the script tick and valdane-run all use it.
#include <atomic>
#include <functional>
#include <string>
#include <string_view>

namespace valdane {
class WaitCancel;
}

namespace valdane::interpreter {

enum class Stream { Out, Err };

// A place that shows output. write() may be called on any thread and must not wait for
// another thread to do work (it may take a short lock).
class OutputDestination {
public:
    virtual ~OutputDestination() = default;
    virtual void write(Stream stream, std::string_view text) = 0;
    // sys.stdout.flush() on a thread that does not capture: show what is pending, if the
    // destination can do so now.
    virtual void flushStream() {}
    // Back-pressure: true while the destination holds as much as it takes before writers must
    // wait. Any thread; must not wait.
    virtual bool full() const { return false; }
    // Waits until there is room again (true), or until `token` (if any) is cancelled or an
    // interrupt posted on it (false, taken). Called without any lock of the language.
    virtual bool waitForRoom(WaitCancel* /*token*/) { return true; }
};

// Writes straight to the process's file descriptors 1 and 2 (unbuffered), dropping text that
// cannot be written.
void writeToProcess(Stream stream, std::string_view text);

class OutputRouting {
public:
    static OutputRouting& instance();

    // The destination of all writes that no capture takes; nullptr means the process's own
    // streams. A destination lives until the process ends (writes on other threads may still
    // reach it after it has been replaced).
    void setDefault(OutputDestination* destination);

    // Any thread.
    void write(Stream stream, std::string_view text);
    void flush();
    // Back-pressure for the calling thread: true when a write of `stream` now would go to a
    // destination that is full (then call waitForRoom before writing). A capture never is.
    bool mustWait(Stream stream) const;
    // Waits for room at the default destination; false when `token` ended the wait.
    bool waitForRoom(WaitCancel* token);

    // While a Capture lives, what its thread writes to `stream` goes to `sink`, write by write
    // as it is written, and nowhere else. Captures of one thread nest; other threads are not
    // affected.
    using Sink = std::function<void(std::string_view)>;
    class Capture {
    public:
        Capture(Stream stream, Sink sink);
        ~Capture();
        Capture(const Capture&) = delete;
        Capture& operator=(const Capture&) = delete;

    private:
        Stream stream_;
        Sink sink_;
        Sink* previous_;
    };

private:
    OutputRouting() = default;

    std::atomic<OutputDestination*> default_{nullptr};
};

}  // namespace valdane::interpreter
