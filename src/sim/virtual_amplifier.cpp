#include "sim/virtual_amplifier.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "base/errors.h"

namespace valdane::sim {

namespace {

constexpr std::string_view kSetWavelength = ":SYSTEM:WAVELENTH ";

// What a host hears when the amplifier answers at another rate than the line's.
constexpr std::string_view kGarbled = "\xA5\x5A\xC3";

}  // namespace

std::string AmplifierState::handle(std::string_view command) {
    if (command == ":SYSTEM:WAVELENGTH ?;") return "WL " + std::to_string(options_.wavelength) + " nm;";
    if (command == ":SYSTEM:POWER ?;") {
        char text[64];
        std::snprintf(text, sizeof text, "PWR %.2f dBm;", options_.power);
        return text;
    }
    if (command == ":SYSTEM:CONFIG:SERIAL ?;") return "SN " + options_.serial + ";";
    if (command == ":SYSTEM:CONFIG:MODEL ?;") return "MODEL " + options_.model + ";";
    if (command.starts_with(kSetWavelength)) {
        const std::string_view digits = command.substr(kSetWavelength.size(), command.size() - kSetWavelength.size() - 1);
        if (!digits.empty() && digits.size() <= 5 && digits.find_first_not_of("0123456789") == std::string_view::npos) {
            options_.wavelength = static_cast<unsigned>(std::stoul(std::string(digits)));
            return {};
        }
    }
    return "ERR " + std::string(command);
}

VirtualAmplifier::VirtualAmplifier(AmplifierOptions options) : pty_(AmplifierState::kBaud), state_(std::move(options)) {
    wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_fd_ < 0) throw SerialError(std::string("Virtual amplifier: cannot create its wake-up event (") +
                                        std::strerror(errno) + ")");
    try {
        thread_ = std::thread([this] { serve(); });
    } catch (...) {
        ::close(wake_fd_);
        throw;
    }
}

VirtualAmplifier::~VirtualAmplifier() {
    stop();
    ::close(wake_fd_);
}

void VirtualAmplifier::stop() {
    if (!thread_.joinable()) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_fd_, &one, sizeof one);
    thread_.join();
}

unsigned VirtualAmplifier::wavelength() const {
    std::lock_guard lock(mutex_);
    return state_.wavelength();
}

std::vector<std::string> VirtualAmplifier::commands() const {
    std::lock_guard lock(mutex_);
    return commands_;
}

void VirtualAmplifier::clearCommands() {
    std::lock_guard lock(mutex_);
    commands_.clear();
}

void VirtualAmplifier::replaceNextReply(std::string bytes) {
    std::lock_guard lock(mutex_);
    next_reply_ = std::move(bytes);
}

void VirtualAmplifier::setSilent(bool silent) {
    std::lock_guard lock(mutex_);
    silent_ = silent;
}

void VirtualAmplifier::delayNextReply(std::chrono::milliseconds pause) {
    std::lock_guard lock(mutex_);
    next_delay_ = pause;
}

void VirtualAmplifier::answer(const std::string& command) {
    std::string reply;
    std::chrono::milliseconds delay{0};
    {
        std::lock_guard lock(mutex_);
        commands_.push_back(command);
        reply = state_.handle(command);
        if (reply.empty() || silent_) return;
        if (next_reply_) reply = *std::exchange(next_reply_, std::nullopt);
        delay = std::exchange(next_delay_, std::chrono::milliseconds(0));
    }
    if (pty_.lineBaud() != AmplifierState::kBaud) reply = kGarbled;
    if (delay.count() > 0) {
        delayed_.emplace(std::chrono::steady_clock::now() + delay, std::move(reply));
        return;
    }
    send(reply);
}

void VirtualAmplifier::send(const std::string& reply) {
    // Replies are a few bytes: the line's buffer takes them whole, so a short write only happens
    // once the client has stopped reading, and then the reply is dropped.
    [[maybe_unused]] const ssize_t n = ::write(pty_.masterFd(), reply.data(), reply.size());
}

void VirtualAmplifier::serve() {
    std::string received;
    char buffer[256];
    for (;;) {
        int timeout_ms = -1;
        if (delayed_) {
            const auto left = delayed_->first - std::chrono::steady_clock::now();
            if (left <= std::chrono::steady_clock::duration::zero()) {
                send(delayed_->second);
                delayed_.reset();
                continue;
            }
            timeout_ms = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
        }
        pollfd fds[2] = {{pty_.masterFd(), POLLIN, 0}, {wake_fd_, POLLIN, 0}};
        const int ready = ::poll(fds, 2, timeout_ms);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (ready == 0) continue;    // the delayed reply is due
        if (fds[1].revents) return;  // stop()
        if (!(fds[0].revents & POLLIN)) return;
        const ssize_t n = ::read(pty_.masterFd(), buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (n <= 0) return;
        received.append(buffer, static_cast<std::size_t>(n));
        for (std::size_t end; (end = received.find(';')) != std::string::npos;) {
            answer(received.substr(0, end + 1));
            received.erase(0, end + 1);
        }
        // A line that never ends in ";" is noise: keep its tail bounded.
        if (received.size() > 4096) received.erase(0, received.size() - 256);
    }
}

}  // namespace valdane::sim
