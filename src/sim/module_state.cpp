/*
 * handle logs and counts one request frame and returns garbled bytes when the line's rate differs
 * from the module's. Otherwise it decodes the frame, takes any queued fault, and picks the answer
 * in this order: checksum error, refusal, repeat of the last reply, forced reply, register map.
 * The reply is stored as the last reply before a fault spoils it.
 */
#include "sim/module_state.h"

#include <utility>

#include "link/frame_codec.h"

namespace valdane::sim {

namespace {

std::uint8_t byteAt(std::string_view s, std::size_t i) { return static_cast<std::uint8_t>(s[i]); }

// A host-bound frame: CE bit, RESPONSE clear, STATUS, register, data and its BIP-4.
Bytes replyFrame(bool ce, ReplyStatus status, std::uint8_t address, std::uint16_t data) {
    return encodeReply(ce, status, address, data);
}

// What a host hears when the module answers at another rate: four bytes that never pass the checksum.
Bytes garbled(std::string_view frame) {
    // Bytes 1 and 2 are swapped and every byte is scrambled. Only the low nibble of the first byte
    // is kept, leaving room for the checksum.
    const auto b0 = static_cast<std::uint8_t>((byteAt(frame, 0) ^ 0x06) & 0x0F);
    const auto b1 = static_cast<std::uint8_t>(byteAt(frame, 2) ^ 0x5A);
    const auto b2 = static_cast<std::uint8_t>(byteAt(frame, 1) ^ 0xA5);
    const auto b3 = static_cast<std::uint8_t>(~byteAt(frame, 3));
    // The XOR with 0x0A makes the nibble always differ from the real BIP-4 of these bytes.
    const unsigned wrong = bip4(b0, b1, b2, b3) ^ 0x0A;
    return Bytes{static_cast<char>(b0 | (wrong << 4)), static_cast<char>(b1), static_cast<char>(b2),
                 static_cast<char>(b3)};
}

}  // namespace

ModuleState::ModuleState(const Options& options)
    : log_limit_(options.log_limit), registers_(options), faults_(options.late_delay, options.split_pause) {}

void ModuleState::clearFaults() {
    faults_.clear();
    forced_.clear();
}

void ModuleState::clearLog() {
    log_.clear();
    counters_ = {};
}

void ModuleState::remember(std::string_view frame) {
    ++counters_.requests;
    // With a limit of 0, requests are still counted but not logged. A full log drops its oldest
    // frame.
    if (log_limit_ == 0) return;
    if (log_.size() >= log_limit_) log_.pop_front();
    log_.emplace_back(frame);
}

Bytes ModuleState::handle(std::string_view frame, unsigned line_baud) {
    remember(frame);
    // No fault is taken on a rate mismatch, so queued faults wait for a request at the right rate.
    if (line_baud != registers_.baud()) {
        ++counters_.wrong_baud;
        ++counters_.replies;
        return garbled(frame);
    }

    const RequestFrame request = decodeRequest(frame);
    const auto address = static_cast<std::uint8_t>(request.address);
    const bool is_write = request.write;
    const bool last_response = request.last_response;
    const auto data = static_cast<std::uint16_t>(request.data);

    // The fault is taken before the checksum is checked, so a corrupt request still uses it up.
    const std::optional<PlannedFault> fault = faults_.take(address);
    if (fault) ++counters_.faults;
    std::optional<Bytes> refusal = fault ? FaultPlan::refusal(*fault, address) : std::nullopt;

    Bytes reply;
    std::optional<unsigned> new_baud;
    if (bip4(frame) != request.checksum) {
        ++counters_.checksum_errors;
        reply = replyFrame(true, ReplyStatus::OK, address, 0);
    } else if (refusal) {
        reply = std::move(*refusal);
    } else if (last_response && !last_reply_.empty()) {
        reply = last_reply_;  // the host asks for the previous reply again
    } else {
        RegisterMap::Answer answer;
        if (auto forced = forced_.take(address)) {
            ++counters_.forced;
            // Without processing, the register is read through peek, so the request has no effect
            // on the module. The forced status always replaces the answer's status, and forced
            // data replaces its data when given.
            if (forced->process) answer = registers_.request(address, is_write, data);
            else answer.data = registers_.peek(address);
            answer.status = forced->status;
            if (forced->data) answer.data = *forced->data;
        } else {
            answer = registers_.request(address, is_write, data);
        }
        reply = replyFrame(false, answer.status, address, answer.data);
        new_baud = answer.new_baud;
    }
    // The reply is stored before spoiling, so a later repeat request gets the intact reply.
    last_reply_ = reply;

    if (fault) {
        FaultPlan::Spoilt spoilt = faults_.spoil(*fault, std::move(reply), address);
        reply = std::move(spoilt.now);
        if (spoilt.later) deferred_ = std::move(spoilt.later);
    }
    if (!reply.empty() || deferred_) ++counters_.replies;
    // The new rate is applied after the reply is built, so this reply still goes out at the old
    // rate.
    if (new_baud) registers_.setBaud(*new_baud);
    return reply;
}

}  // namespace valdane::sim
