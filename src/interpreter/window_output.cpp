#include "interpreter/window_output.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "base/wait_cancel.h"

namespace valdane::interpreter {

namespace {

void signal(int fd) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(fd, &one, sizeof one);
}

void drain(int fd) {
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = ::read(fd, &count, sizeof count);
}

}  // namespace

WindowOutput& WindowOutput::instance() {
    // Never destroyed: writers on other threads may still reach it while the process ends.
    static WindowOutput& hub = *new WindowOutput();
    return hub;
}

WindowOutput::WindowOutput() : roomFd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

WindowOutput::~WindowOutput() {
    if (roomFd_ >= 0) ::close(roomFd_);
}

void WindowOutput::attach(OutputView* sink) {
    {
        std::lock_guard lock(mutex_);
        sink_ = sink;
        viewThread_ = std::this_thread::get_id();
        attached_ = true;
    }
    OutputRouting::instance().setDefault(this);
}

void WindowOutput::detach(OutputView* sink) {
    std::vector<OutputChunk> left;
    {
        std::lock_guard lock(mutex_);
        if (sink_ != sink) return;
        sink_ = nullptr;
        attached_ = false;
        left.swap(queue_);
        queued_ = 0;
    }
    if (roomFd_ >= 0) signal(roomFd_);
    for (const OutputChunk& chunk : left) writeToProcess(chunk.stream, chunk.text);
}

void WindowOutput::write(Stream stream, std::string_view text) {
    if (text.empty()) return;
    {
        std::lock_guard lock(mutex_);
        if (sink_) {
            if (!queue_.empty() && queue_.back().stream == stream) {
                queue_.back().text.append(text);
            } else {
                queue_.push_back({stream, std::string(text)});
            }
            queued_ += text.size();
            if (!flushPosted_) {
                // Posted under the lock, so that once detach() has returned nothing is posted
                // any more.
                flushPosted_ = true;
                sink_->post([] { WindowOutput::instance().flushPosted(); });
            }
            return;
        }
    }
    writeToProcess(stream, text);
}

bool WindowOutput::full() const { return queued_.load(std::memory_order_relaxed) >= kQueueLimit && attached_.load(); }

bool WindowOutput::waitForRoom(WaitCancel* token) {
    // The window's thread is the one that makes room: it never waits for it.
    if (std::this_thread::get_id() == viewThread_.load()) return true;
    while (full()) {
        pollfd fds[2] = {{roomFd_, POLLIN, 0}, {token ? token->fd() : -1, POLLIN, 0}};
        // The time-out only covers a wake-up taken by another waiting thread.
        const int r = ::poll(fds, token ? 2 : 1, 20);
        if (r <= 0) continue;
        if (fds[0].revents & POLLIN) drain(roomFd_);
        if (token && (fds[1].revents & POLLIN) && token->takeWake()) return false;
    }
    return true;
}

void WindowOutput::flushPosted() {
    OutputView* sink = nullptr;
    std::chrono::milliseconds wait{0};
    {
        std::lock_guard lock(mutex_);
        sink = sink_;
        const auto since = std::chrono::steady_clock::now() - lastFlush_;
        if (sink && since < kFramePeriod)
            wait = std::chrono::ceil<std::chrono::milliseconds>(kFramePeriod - since);
    }
    if (wait.count() > 0) {
        // The next frame: flushPosted_ stays set, so that writers post nothing meanwhile.
        sink->flushAfter(wait);
        return;
    }
    flushFrame();
}

void WindowOutput::flushFrame() {
    std::vector<OutputChunk> chunks;
    OutputView* sink = nullptr;
    bool more = false;
    {
        std::lock_guard lock(mutex_);
        sink = sink_;
        std::size_t taken = 0;
        std::size_t whole = 0;  // chunks taken whole
        while (whole < queue_.size() && taken + queue_[whole].text.size() <= batchBytes_) {
            taken += queue_[whole].text.size();
            ++whole;
        }
        chunks.assign(std::make_move_iterator(queue_.begin()),
                      std::make_move_iterator(queue_.begin() + static_cast<std::ptrdiff_t>(whole)));
        queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(whole));
        if (!queue_.empty() && taken < batchBytes_) {
            // Part of the next chunk, up to a line end within the batch when there is one.
            std::string& text = queue_.front().text;
            const std::size_t room = batchBytes_ - taken;
            std::size_t cut = text.rfind('\n', room - 1);
            cut = cut == std::string::npos ? room : cut + 1;
            chunks.push_back({queue_.front().stream, text.substr(0, cut)});
            text.erase(0, cut);
            taken += cut;
        }
        queued_ -= taken;
        more = !queue_.empty();
        flushPosted_ = more;
    }
    if (chunks.empty()) return;
    if (roomFd_ >= 0) signal(roomFd_);
    show(sink, chunks);
    // Whatever is left comes in the next frame.
    if (more && sink) sink->flushAfter(kFramePeriod);
}

void WindowOutput::flush() {
    std::vector<OutputChunk> chunks;
    OutputView* sink = nullptr;
    {
        std::lock_guard lock(mutex_);
        flushPosted_ = false;
        chunks.swap(queue_);
        queued_ = 0;
        sink = sink_;
    }
    if (chunks.empty()) return;
    // Room again: a writer that waited goes on while the window shows what it wrote.
    if (roomFd_ >= 0) signal(roomFd_);
    show(sink, chunks);
}

void WindowOutput::show(OutputView* sink, std::vector<OutputChunk>& chunks) {
    const auto started = std::chrono::steady_clock::now();
    if (sink) {
        sink->showOutput(chunks);
    } else {
        for (const OutputChunk& chunk : chunks) writeToProcess(chunk.stream, chunk.text);
    }
    const auto now = std::chrono::steady_clock::now();
    // The next batch is as large as the window shows within the frame's budget.
    if (now - started > kFrameBudget) {
        batchBytes_ = std::max<std::size_t>(16u << 10, batchBytes_ / 2);
    } else if (now - started < kFrameBudget / 2) {
        batchBytes_ = std::min<std::size_t>(kQueueLimit, batchBytes_ * 2);
    }
    // The next batch waits a frame from the end of this one: the window draws and takes keys
    // between batches.
    std::lock_guard lock(mutex_);
    lastFlush_ = now;
}

}  // namespace valdane::interpreter
