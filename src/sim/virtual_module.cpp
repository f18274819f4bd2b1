/*
 * Runs a ModuleState behind a mutex and a PtyServer. The server thread passes received bytes and
 * the line's rate to answer(), which feeds them to the state in 4-byte frames; bytes the server
 * drops are added to the state's counters. The remaining methods forward fault injection, register
 * presets and observation to the state under the same lock, so they never see a frame
 * half-handled.
 */
#include "sim/virtual_module.h"

#include <utility>

#include "base/errors.h"

namespace valdane::sim {

namespace {

constexpr std::size_t kFrameSize = 4;

// Runs in the initializer list, so a rate without a baud code throws before the state or the
// pseudo-terminal exist.
Options validated(Options options) {
    if (!baudCode(options.baud))
        throw ValueError("The virtual module runs at 9600, 19200, 38400, 57600 or 115200 baud, not " +
                         std::to_string(options.baud) + ".");
    return options;
}

}  // namespace

// options_ is declared before state_, so state_ sees the validated copy.
VirtualModule::VirtualModule(Options options) : options_(validated(std::move(options))), state_(options_) {
    server_ = std::make_unique<PtyServer>(
        "Virtual module", options_.baud, options_.frame_gap,
        [this](Bytes& pending, unsigned line_baud) { return answer(pending, line_baud); },
        [this](std::size_t n) {
            std::lock_guard lock(mutex_);
            state_.countDroppedBytes(n);
        },
        options_.pace);
}

VirtualModule::~VirtualModule() { server_->stop(); }

Bytes VirtualModule::answer(Bytes& pending, unsigned line_baud) {
    Bytes replies;
    bool scheduling = false;  // once a part is late, everything after it goes out in order behind it
    std::lock_guard lock(mutex_);
    // One to three trailing bytes stay in pending until the rest of their frame arrives.
    while (pending.size() >= kFrameSize) {
        replies += state_.handle(std::string_view(pending).substr(0, kFrameSize), line_baud);
        pending.erase(0, kFrameSize);
        // When a reply is deferred, what was answered so far is scheduled at once and the deferred
        // bytes are scheduled after their delay.
        if (auto deferred = state_.takeDeferred()) {
            server_->later(std::chrono::milliseconds(0), std::move(replies));
            server_->later(deferred->delay, std::move(deferred->bytes));
            replies.clear();
            scheduling = true;
        }
    }
    // Example: frames A, B and C, with B deferred by 200 ms. A goes out at once, B after 200 ms,
    // and C is queued behind B, so nothing is returned directly.
    if (scheduling && !replies.empty()) {
        server_->later(std::chrono::milliseconds(0), std::move(replies));
        replies.clear();
    }
    return replies;
}

unsigned VirtualModule::baud() const {
    std::lock_guard lock(mutex_);
    return state_.baud();
}

void VirtualModule::injectFault(Fault fault) {
    std::lock_guard lock(mutex_);
    state_.queueFault(fault);
}

void VirtualModule::injectFaultAfter(Fault fault, unsigned requests) {
    std::lock_guard lock(mutex_);
    state_.queueFault(fault, std::nullopt, requests);
}

void VirtualModule::injectFault(Fault fault, std::uint8_t address, unsigned skip) {
    std::lock_guard lock(mutex_);
    state_.queueFault(fault, address, skip);
}

void VirtualModule::injectRawReply(Bytes bytes) {
    std::lock_guard lock(mutex_);
    state_.queueRawReply(std::move(bytes));
}

void VirtualModule::forceReply(const ForcedReply& forced) {
    std::lock_guard lock(mutex_);
    state_.forceReply(forced);
}

void VirtualModule::setRegisterStatus(std::uint8_t address, ReplyStatus status) {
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
    // Copies the log, so the caller's vector stays valid while the server keeps logging.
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

}  // namespace valdane::sim
