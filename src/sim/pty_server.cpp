#include "sim/pty_server.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <utility>

#include "base/errors.h"

namespace valdane::sim {

namespace {

using Clock = std::chrono::steady_clock;

std::string reason(const char* what) { return std::string(what) + " (" + std::strerror(errno) + ")"; }

}  // namespace

PtyServer::PtyServer(std::string what, unsigned initial_baud, std::chrono::milliseconds gap, Consume consume,
                     Dropped dropped, LinePace pace)
    : what_(std::move(what)),
      pty_(initial_baud),
      gap_(gap),
      consume_(std::move(consume)),
      dropped_(std::move(dropped)),
      pace_(pace) {
    wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_fd_ < 0) throw SerialError(what_ + ": " + reason("cannot create its wake-up event"));
    try {
        thread_ = std::thread([this] { serve(); });
    } catch (...) {
        ::close(wake_fd_);
        throw;
    }
}

PtyServer::~PtyServer() {
    stop();
    ::close(wake_fd_);
}

void PtyServer::stop() {
    std::lock_guard stop_lock(stop_mutex_);
    if (!thread_.joinable()) return;
    const std::uint64_t one = 1;
    // The event fd is non-blocking and its counter cannot overflow from a few stops.
    [[maybe_unused]] const ssize_t n = ::write(wake_fd_, &one, sizeof one);
    thread_.join();
    std::lock_guard lock(mutex_);
    running_ = false;
}

bool PtyServer::running() const {
    std::lock_guard lock(mutex_);
    return running_;
}

std::string PtyServer::serverError() const {
    std::lock_guard lock(mutex_);
    return error_;
}

void PtyServer::fail(std::string why) {
    std::lock_guard lock(mutex_);
    error_ = what_ + " on " + pty_.slavePath() + " stopped: " + std::move(why);
    running_ = false;
}

// Writes the reply; false when stop() asked the server to end meanwhile or the line failed.
bool PtyServer::writeAll(const Bytes& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(pty_.masterFd(), bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            fail(reason("writing a reply failed"));
            return false;
        }
        // The client is not reading and the line's buffer is full: wait for room or for stop().
        pollfd fds[2] = {{pty_.masterFd(), POLLOUT, 0}, {wake_fd_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) {
            fail(reason("waiting for the line failed"));
            return false;
        }
        if (fds[1].revents) return false;
    }
    return true;
}

void PtyServer::later(std::chrono::milliseconds delay, Bytes bytes) {
    // Never before what is already scheduled: parts of a reply keep their order.
    auto at = reply_start_ + delay;
    if (!scheduled_.empty() && at < scheduled_.back().at) at = scheduled_.back().at;
    scheduled_.push_back({at, std::move(bytes), reply_baud_, 0});
}

std::optional<Clock::duration> PtyServer::writeDue() {
    while (!scheduled_.empty()) {
        Scheduled& front = scheduled_.front();
        if (pace_.instant || front.baud == 0) {
            const auto left = front.at - Clock::now();
            if (left > Clock::duration::zero()) return left;
            const Bytes bytes = std::move(front.bytes);
            scheduled_.pop_front();
            if (!writeAll(bytes)) return std::nullopt;
            continue;
        }
        if (front.sent == front.bytes.size()) {
            scheduled_.pop_front();
            continue;
        }
        // In the line's time: each character is written once it has crossed the line.
        if (!next_character_) next_character_ = line_.sent(front.at, front.baud);
        const auto left = *next_character_ - Clock::now();
        if (left > Clock::duration::zero()) return left;
        next_character_.reset();
        if (!writeAll(front.bytes.substr(front.sent, 1))) return std::nullopt;
        ++front.sent;
    }
    return Clock::duration(-1);
}

void PtyServer::serve() {
    // Characters at 115 200 baud are 87 us apart: the thread's timers are to fire on time, not
    // within the default 50 us of slack.
    if (!pace_.instant) ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    Bytes received;  // bytes of the request being assembled
    Clock::time_point last_byte{};
    char buffer[256];
    for (;;) {
        const std::optional<Clock::duration> due = writeDue();
        if (!due) return;
        Clock::duration timeout = *due;
        if (!received.empty() && gap_.count() > 0) {
            const auto left = last_byte + gap_ - Clock::now();
            if (left <= Clock::duration::zero()) {
                // A request that stopped half-way: drop it so that the next one starts in step.
                if (dropped_) dropped_(received.size());
                received.clear();
                continue;
            }
            timeout = timeout < Clock::duration::zero() ? left : std::min(timeout, left);
        }
        pollfd fds[2] = {{pty_.masterFd(), POLLIN, 0}, {wake_fd_, POLLIN, 0}};
        timespec wait{};
        if (timeout >= Clock::duration::zero()) {
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(timeout).count();
            wait.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
            wait.tv_nsec = static_cast<long>(ns % 1'000'000'000);
        }
        const int r = ::ppoll(fds, 2, timeout >= Clock::duration::zero() ? &wait : nullptr, nullptr);
        if (r < 0) {
            if (errno == EINTR) continue;
            fail(reason("waiting for requests failed"));
            return;
        }
        if (fds[1].revents) return;  // stop()
        if (r == 0) continue;
        if (!(fds[0].revents & POLLIN)) {
            fail("the line hung up");
            return;
        }
        std::size_t arrived = 0;
        for (;;) {
            const ssize_t n = ::read(pty_.masterFd(), buffer, sizeof buffer);
            if (n > 0) {
                received.append(buffer, static_cast<std::size_t>(n));
                arrived += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
            fail(n == 0 ? std::string("the line hung up") : reason("reading requests failed"));
            return;
        }
        last_byte = Clock::now();
        const unsigned baud = pty_.lineBaud();
        reply_baud_ = baud;
        reply_start_ = last_byte;
        if (!pace_.instant) reply_start_ = line_.received(last_byte, arrived, baud) + pace_.processing;
        const Bytes reply = consume_(received, baud);
        // What is scheduled goes first: a reply never overtakes one that is late. In the line's
        // time every reply is scheduled.
        if (!reply.empty() && (!scheduled_.empty() || !pace_.instant)) later(std::chrono::milliseconds(0), reply);
        else if (!reply.empty() && !writeAll(reply)) return;
    }
}

}  // namespace valdane::sim
