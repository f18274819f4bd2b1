/*
 * Queues text written to the console's streams from any thread and hands it, on the GUI thread, to
 * the attached sink, or to the process's own stream when no sink is attached. write() merges
 * consecutive text of one stream into a single chunk and posts at most one flush at a time.
 * flush() clears the posted flag, takes the whole queue under the mutex and shows it outside the
 * lock. detach() sends whatever is still queued to the process's streams.
 */
#include "gui/console_hub.h"

#include "gui/post_to_gui.h"

namespace valdane::console {

ConsoleHub& ConsoleHub::instance() {
    static ConsoleHub hub;
    return hub;
}

void ConsoleHub::attach(ConsoleSink* sink) {
    {
        std::lock_guard lock(mutex_);
        sink_ = sink;
    }
    OutputRouting::instance().setDefault(this);
}

void ConsoleHub::detach(ConsoleSink* sink) {
    std::vector<OutputChunk> left;
    {
        std::lock_guard lock(mutex_);
        // A detach from a sink that has already been replaced leaves the current sink and its
        // queue alone.
        if (sink_ != sink) return;
        sink_ = nullptr;
        left.swap(queue_);
    }
    // Written after the lock is released; a flush posted earlier then finds an empty queue and
    // returns.
    for (const OutputChunk& chunk : left) writeToProcess(chunk.stream, chunk.text);
}

void ConsoleHub::write(Stream stream, std::string_view text) {
    if (text.empty()) return;
    {
        std::lock_guard lock(mutex_);
        if (sink_) {
            // Writes of "a" then "b" to one stream become the single chunk "ab"; a write to the
            // other stream between them starts a new chunk, so the order is kept.
            if (!queue_.empty() && queue_.back().stream == stream) {
                queue_.back().text.append(text);
            } else {
                queue_.push_back({stream, std::string(text)});
            }
            if (!flushPosted_) {
                // Posted under the lock, so that once detach() has returned nothing is posted
                // any more.
                flushPosted_ = true;
                postToGui([] { ConsoleHub::instance().flush(); });
            }
            return;
        }
    }
    writeToProcess(stream, text);
}

void ConsoleHub::flush() {
    std::vector<OutputChunk> chunks;
    ConsoleSink* sink = nullptr;
    {
        std::lock_guard lock(mutex_);
        // Cleared before the queue is taken, so a write that comes after this posts a new flush
        // rather than waiting for one.
        flushPosted_ = false;
        chunks.swap(queue_);
        sink = sink_;
    }
    if (chunks.empty()) return;
    if (sink) {
        // Called outside the lock, so writers on other threads are not held up while the widget
        // shows the text.
        sink->showOutput(chunks);
    } else {
        for (const OutputChunk& chunk : chunks) writeToProcess(chunk.stream, chunk.text);
    }
}

}  // namespace valdane::console
