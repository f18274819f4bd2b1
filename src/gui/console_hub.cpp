#include "gui/console_hub.h"

#include <wx/app.h>
#include <wx/thread.h>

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

void ConsoleHub::flushStream() {
    if (wxThread::IsMain()) showRunningOutput();
}

void ConsoleHub::detach(ConsoleSink* sink) {
    std::vector<OutputChunk> left;
    {
        std::lock_guard lock(mutex_);
        if (sink_ != sink) return;
        sink_ = nullptr;
        left.swap(queue_);
    }
    for (const OutputChunk& chunk : left) writeToProcess(chunk.stream, chunk.text);
}

ConsoleSink* ConsoleHub::sink() {
    std::lock_guard lock(mutex_);
    return sink_;
}

void ConsoleHub::write(Stream stream, std::string_view text) {
    if (text.empty()) return;
    bool queued = false;
    bool showNow = false;
    {
        std::lock_guard lock(mutex_);
        if (sink_) {
            queued = true;
            if (!queue_.empty() && queue_.back().stream == stream) {
                queue_.back().text.append(text);
            } else {
                queue_.push_back({stream, std::string(text)});
            }
            if (wxThread::IsMain() && sink_->runningStatement()) {
                // Like a line-buffered terminal: complete lines are shown, within the limit.
                showNow = text.find('\n') != std::string_view::npos && takeLiveShow();
            } else if (!flushPosted_) {
                // Posted under the lock, so that once detach() has returned nothing is posted
                // any more. Posting only queues an event: it never waits for the GUI thread.
                flushPosted_ = true;
                postFlush();
            }
        }
    }
    if (!queued) {
        writeToProcess(stream, text);
        return;
    }
    if (showNow) {
        flush();
        if (ConsoleSink* s = sink()) s->repaintNow();
    }
}

bool ConsoleHub::takeLiveShow() {
    const auto now = std::chrono::steady_clock::now();
    if (now - liveWindowStart_ >= kLiveInterval) {
        liveWindowStart_ = now;
        liveShows_ = 0;
    }
    if (liveShows_ >= kLiveShowsPerInterval) return false;
    ++liveShows_;
    return true;
}

void ConsoleHub::showRunningOutput() {
    bool showNow = false;
    {
        std::lock_guard lock(mutex_);
        showNow = sink_ && !queue_.empty() && sink_->runningStatement() && takeLiveShow();
    }
    if (showNow) {
        flush();
        if (ConsoleSink* s = sink()) s->repaintNow();
    }
}

void ConsoleHub::postFlush() {
    if (wxAppConsole* app = wxAppConsole::GetInstance()) {
        app->CallAfter([] { ConsoleHub::instance().flush(); });
    }
}

void ConsoleHub::flush() {
    std::vector<OutputChunk> chunks;
    ConsoleSink* sink = nullptr;
    {
        std::lock_guard lock(mutex_);
        flushPosted_ = false;
        chunks.swap(queue_);
        sink = sink_;
    }
    if (chunks.empty()) return;
    if (sink) {
        sink->showOutput(chunks);
    } else {
        for (const OutputChunk& chunk : chunks) writeToProcess(chunk.stream, chunk.text);
    }
}

}  // namespace valdane::console
