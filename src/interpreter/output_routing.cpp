/*
 * Routes each console write to the calling thread's innermost capture sink, or else to the shared
 * default destination, or else straight to file descriptors 1 and 2. Captures live in a
 * thread-local slot per stream that Capture saves and restores, so nested captures unwind in
 * reverse order. The default is one atomic pointer that all threads share.
 */
#include "interpreter/output_routing.h"

#include <unistd.h>

#include <cerrno>

namespace valdane::interpreter {

namespace {

// The captures of the calling thread, one per stream.
thread_local OutputRouting::Sink* captured[2] = {nullptr, nullptr};

OutputRouting::Sink*& captureOf(Stream stream) { return captured[stream == Stream::Err ? 1 : 0]; }

}  // namespace

void writeToProcess(Stream stream, std::string_view text) {
    const int fd = stream == Stream::Err ? STDERR_FILENO : STDOUT_FILENO;
    while (!text.empty()) {
        // A partial write returns fewer bytes than asked; the loop drops those bytes from the
        // front and writes the rest, so 10 written of 25 leaves 15.
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;  // a signal (Ctrl+C) came while a pipe was full
        if (n <= 0) return;  // nowhere to write to: the text is dropped
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

OutputRouting& OutputRouting::instance() {
    static OutputRouting routing;
    return routing;
}

void OutputRouting::setDefault(OutputDestination* destination) { default_.store(destination); }

void OutputRouting::write(Stream stream, std::string_view text) {
    if (text.empty()) return;
    if (Sink* sink = captureOf(stream)) {
        (*sink)(text);
        return;
    }
    if (OutputDestination* destination = default_.load()) {
        destination->write(stream, text);
    } else {
        writeToProcess(stream, text);
    }
}

void OutputRouting::flush() {
    // flush takes no stream, so only a capture of Out is checked; captured text has nothing
    // pending to show.
    if (captureOf(Stream::Out)) return;
    if (OutputDestination* destination = default_.load()) destination->flushStream();
}

bool OutputRouting::mustWait(Stream stream) const {
    if (captureOf(stream)) return false;
    OutputDestination* destination = default_.load();
    return destination && destination->full();
}

bool OutputRouting::waitForRoom(WaitCancel* token) {
    OutputDestination* destination = default_.load();
    return !destination || destination->waitForRoom(token);
}

OutputRouting::Capture::Capture(Stream stream, Sink sink)
    : stream_(stream), sink_(std::move(sink)), previous_(captureOf(stream)) {
    // previous_ keeps the outer capture, or nullptr, for the destructor to put back, so Captures
    // on one thread must end in reverse order of creation.
    captureOf(stream) = &sink_;
}

OutputRouting::Capture::~Capture() { captureOf(stream_) = previous_; }

}  // namespace valdane::interpreter
