#include "sim/virtual_module.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include "register_model/errors.h"

namespace valdane::sim {

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kFrameSize = 4;

Options validated(Options options) {
    if (!baudCode(options.baud))
        throw ValueError("The virtual module runs at 9600, 19200, 38400, 57600 or 115200 baud, not " +
                         std::to_string(options.baud) + ".");
    return options;
}

std::string reason(const char* what) { return std::string(what) + " (" + std::strerror(errno) + ")"; }

}  // namespace

VirtualModule::VirtualModule(Options options)
    : options_(validated(std::move(options))), pty_(options_.baud), state_(options_) {
    wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_fd_ < 0) throw SerialError("Virtual module: " + reason("cannot create its wake-up event"));
    try {
        thread_ = std::thread([this] { serve(); });
    } catch (...) {
        ::close(wake_fd_);
        throw;
    }
}

VirtualModule::~VirtualModule() {
    stop();
    ::close(wake_fd_);
}

void VirtualModule::stop() {
    std::lock_guard stop_lock(stop_mutex_);
    if (!thread_.joinable()) return;
    const std::uint64_t one = 1;
    // The event fd is non-blocking and its counter cannot overflow from a few stops.
    [[maybe_unused]] const ssize_t n = ::write(wake_fd_, &one, sizeof one);
    thread_.join();
    std::lock_guard lock(mutex_);
    running_ = false;
}

bool VirtualModule::running() const {
    std::lock_guard lock(mutex_);
    return running_;
}

std::string VirtualModule::serverError() const {
    std::lock_guard lock(mutex_);
    return error_;
}

unsigned VirtualModule::baud() const {
    std::lock_guard lock(mutex_);
    return state_.baud();
}

void VirtualModule::injectFault(Fault fault) {
    std::lock_guard lock(mutex_);
    state_.queueFault(fault);
}

void VirtualModule::injectRawReply(Bytes bytes) {
    std::lock_guard lock(mutex_);
    state_.queueRawReply(std::move(bytes));
}

void VirtualModule::forceReply(const ForcedReply& forced) {
    std::lock_guard lock(mutex_);
    state_.forceReply(forced);
}

void VirtualModule::setRegisterStatus(std::uint8_t address, Status status) {
    ForcedReply forced;
    forced.address = address;
    forced.status = status;
    forced.times = 0;
    forceReply(forced);
}

void VirtualModule::clearFaults() {
    std::lock_guard lock(mutex_);
    state_.clearFaults();
}

std::uint16_t VirtualModule::registerValue(std::uint8_t address) const {
    std::lock_guard lock(mutex_);
    return state_.peek(address);
}

void VirtualModule::setRegister(std::uint8_t address, std::uint16_t value) {
    std::lock_guard lock(mutex_);
    state_.poke(address, value);
}

std::vector<Bytes> VirtualModule::requests() const {
    std::lock_guard lock(mutex_);
    return {state_.log().begin(), state_.log().end()};
}

Counters VirtualModule::counters() const {
    std::lock_guard lock(mutex_);
    return state_.counters();
}

void VirtualModule::clearLog() {
    std::lock_guard lock(mutex_);
    state_.clearLog();
}

void VirtualModule::fail(std::string why) {
    std::lock_guard lock(mutex_);
    error_ = "Virtual module on " + pty_.slavePath() + " stopped: " + std::move(why);
    running_ = false;
}

// Writes the reply; false when stop() asked the server to end meanwhile or the line failed.
bool VirtualModule::writeAll(const Bytes& bytes) {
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

void VirtualModule::serve() {
    Bytes received;  // bytes of the frame being assembled
    Clock::time_point last_byte{};
    const auto gap = options_.frame_gap;
    char buffer[256];
    for (;;) {
        int timeout_ms = -1;
        if (!received.empty() && gap.count() > 0) {
            const auto left = last_byte + gap - Clock::now();
            if (left <= Clock::duration::zero()) {
                // A frame that stopped half-way: drop it so that the next frame starts in step.
                std::lock_guard lock(mutex_);
                state_.countDroppedBytes(received.size());
                received.clear();
                continue;
            }
            timeout_ms = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
        }
        pollfd fds[2] = {{pty_.masterFd(), POLLIN, 0}, {wake_fd_, POLLIN, 0}};
        const int r = ::poll(fds, 2, timeout_ms);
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
        for (;;) {
            const ssize_t n = ::read(pty_.masterFd(), buffer, sizeof buffer);
            if (n > 0) {
                received.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
            fail(n == 0 ? std::string("the line hung up") : reason("reading requests failed"));
            return;
        }
        last_byte = Clock::now();
        while (received.size() >= kFrameSize) {
            const Bytes frame = received.substr(0, kFrameSize);
            received.erase(0, kFrameSize);
            const unsigned line_baud = pty_.lineBaud();
            Bytes reply;
            {
                std::lock_guard lock(mutex_);
                reply = state_.handle(frame, line_baud);
            }
            if (!reply.empty() && !writeAll(reply)) return;
        }
    }
}

}  // namespace valdane::sim
