#include "sim/module_state.h"

#include <algorithm>
#include <utility>

#include "link/frame_codec.h"
#include "register_model/catalogue.h"

namespace valdane::sim {

namespace {

constexpr unsigned kSupportedCode = 4;         // SUPPORTED_BAUD_RATE: up to 115200
constexpr std::uint16_t kPendingBits = 0x0100;  // PENDING bit of NOP while tuning
constexpr std::uint16_t kMrdy = 0x0010;
constexpr unsigned kErrorRnw = 2;              // register not writable
constexpr unsigned kErrorRve = 3;              // register value range error
constexpr unsigned kRates[] = {9600, 19200, 38400, 57600, 115200};  // IOCAP rate codes 0..4

std::uint8_t byteAt(std::string_view s, std::size_t i) { return static_cast<std::uint8_t>(s[i]); }

// A host-bound frame: CE bit, RESPONSE clear, STATUS, register, data and its BIP-4.
Bytes replyFrame(bool ce, ReplyStatus status, std::uint8_t address, std::uint16_t data) {
    return encodeReply(ce, status, address, data);
}

// What a host hears when the module answers at another rate: four bytes that never pass the checksum.
Bytes garbled(std::string_view frame) {
    const auto b0 = static_cast<std::uint8_t>((byteAt(frame, 0) ^ 0x06) & 0x0F);
    const auto b1 = static_cast<std::uint8_t>(byteAt(frame, 2) ^ 0x5A);
    const auto b2 = static_cast<std::uint8_t>(byteAt(frame, 1) ^ 0xA5);
    const auto b3 = static_cast<std::uint8_t>(~byteAt(frame, 3));
    const unsigned wrong = bip4(b0, b1, b2, b3) ^ 0x0A;
    return Bytes{static_cast<char>(b0 | (wrong << 4)), static_cast<char>(b1), static_cast<char>(b2),
                 static_cast<char>(b3)};
}

}  // namespace

std::optional<unsigned> baudCode(unsigned baud) {
    for (unsigned i = 0; i < 5; ++i)
        if (kRates[i] == baud) return i;
    return std::nullopt;
}

std::optional<unsigned> codeBaud(unsigned code) {
    if (code < 5) return kRates[code];
    return std::nullopt;
}

ModuleState::ModuleState(const Options& options)
    : options_(options),
      baud_(options.baud),
      extended_(options),
      download_(options.image_check_time),
      faults_(options.late_delay, options.split_pause) {
    // Power-on values of the alarm thresholds, the dither settings and the ageing registers.
    registers_ = {
        {reg::FPOWTH, 300},   {reg::WPOWTH, 200},   {reg::FFREQTH, 25},   {reg::WFREQTH, 15},
        {reg::FTHERMTH, 200}, {reg::WTHERMTH, 100}, {reg::DITHERR, 10},   {reg::DITHERF, 50},
        {reg::DITHERA, 10},   {reg::FAGETH, 100},   {reg::WAGETH, 90},    {reg::AGE, 0},
    };
}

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
    if (options_.log_limit == 0) return;
    if (log_.size() >= options_.log_limit) log_.pop_front();
    log_.emplace_back(frame);
}

Bytes ModuleState::handle(std::string_view frame, unsigned line_baud) {
    remember(frame);
    if (line_baud != baud_) {
        ++counters_.wrong_baud;
        ++counters_.replies;
        return garbled(frame);
    }

    const RequestFrame request = decodeRequest(frame);
    const auto address = static_cast<std::uint8_t>(request.address);
    const bool is_write = request.write;
    const bool last_response = request.last_response;
    const auto data = static_cast<std::uint16_t>(request.data);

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
        Answer answer;
        if (auto forced = forced_.take(address)) {
            ++counters_.forced;
            if (forced->process) answer = carryOut(address, is_write, data);
            else answer.data = peek(address);
            answer.status = forced->status;
            if (forced->data) answer.data = *forced->data;
        } else {
            answer = carryOut(address, is_write, data);
        }
        reply = replyFrame(false, answer.status, address, answer.data);
        new_baud = answer.new_baud;
    }
    last_reply_ = reply;

    if (fault) {
        FaultPlan::Spoilt spoilt = faults_.spoil(*fault, std::move(reply), address);
        reply = std::move(spoilt.now);
        if (spoilt.later) deferred_ = std::move(spoilt.later);
    }
    if (!reply.empty() || deferred_) ++counters_.replies;
    if (new_baud) baud_ = *new_baud;
    return reply;
}

ModuleState::Answer ModuleState::carryOut(std::uint8_t address, bool write_mode, std::uint16_t data) {
    return write_mode ? write(address, data) : read(address, data);
}

ModuleState::Answer ModuleState::accessory(std::uint8_t address, bool write_mode, std::uint16_t data) {
    const AccessoryRegisters::Answer answer = accessories_.request(address, write_mode, data, tuning_.channel());
    if (answer.status == ReplyStatus::XE) last_error_ = kErrorRve;
    if (answer.starts_operation && options_.pending_time.count() > 0) pending_until_ = Clock::now() + options_.pending_time;
    return {answer.status, answer.data, std::nullopt};
}

ModuleState::Answer ModuleState::read(std::uint8_t address, std::uint16_t data) {
    if (AccessoryRegisters::handles(address)) return accessory(address, false, data);
    if (ExtendedReads::handles(address)) {
        const ExtendedReads::Answer answer = extended_.read(address);
        return {answer.status, answer.data, std::nullopt};
    }
    return {ReplyStatus::OK, peek(address), std::nullopt};
}

ModuleState::Answer ModuleState::write(std::uint8_t address, std::uint16_t data) {
    if (address == reg::NOP) return read(address, data);
    if (AccessoryRegisters::handles(address)) return accessory(address, true, data);
    if (Tuning::readOnly(address) || ExtendedReads::holdsContents(address)) {
        last_error_ = kErrorRnw;
        return {ReplyStatus::XE, 0, std::nullopt};
    }
    if (Tuning::handles(address)) {
        const Tuning::Answer answer = tuning_.write(address, data);
        if (answer.status == ReplyStatus::XE) last_error_ = kErrorRve;
        if (answer.starts_tuning && options_.pending_time.count() > 0) pending_until_ = Clock::now() + options_.pending_time;
        return {answer.status, answer.data, std::nullopt};
    }
    switch (address) {
        case reg::IOCAP: {
            const unsigned code = (data >> 4) & 0x0F;
            const auto rate = codeBaud(code);
            if (!rate) {
                last_error_ = kErrorRve;
                return {ReplyStatus::XE, peek(address), std::nullopt};
            }
            iocap_rms_ = data & 0x1000;
            // The reply goes out at the old rate, carrying the new code; the switch follows it.
            const auto reply = static_cast<std::uint16_t>((iocap_rms_ ? 0x1000 : 0) | code << 4 | kSupportedCode);
            return {ReplyStatus::OK, reply, *rate != baud_ ? std::optional<unsigned>(*rate) : std::nullopt};
        }
        case reg::AEA_EAC: case reg::AEA_EA: case reg::AEA_EAR: extended_.write(address, data); break;
        case reg::DLCONFIG: {
            registers_[address] = data;
            const DownloadState::Result r = download_.configure(data);
            if (r.run_version) extended_.setRelease(*r.run_version);
            if (r.command_pending) {
                pending_until_ = std::max(pending_until_, Clock::now() + options_.image_check_time);
                return {ReplyStatus::CP, DownloadState::kCheckPending, std::nullopt};
            }
            break;
        }
        case reg::EAR:
            if (!download_.word(data)) registers_[address] = data;  // plain storage outside a download
            break;
        default: registers_[address] = data; break;
    }
    return {ReplyStatus::OK, data, std::nullopt};
}

bool ModuleState::pending() const { return Clock::now() < pending_until_; }

std::uint16_t ModuleState::stored(std::uint8_t address) const {
    auto it = registers_.find(address);
    return it == registers_.end() ? 0 : it->second;
}

std::uint16_t ModuleState::peek(std::uint8_t address) const {
    if (AccessoryRegisters::handles(address)) return accessories_.peek(address, tuning_.channel());
    if (ExtendedReads::handles(address)) return extended_.peek(address);
    if (Tuning::handles(address)) return tuning_.peek(address);
    switch (address) {
        case reg::NOP:
            return static_cast<std::uint16_t>((pending() ? kPendingBits : kMrdy) | (last_error_ & 0x0F));
        case reg::DLSTATUS: return download_.status();
        case reg::IOCAP:
            return static_cast<std::uint16_t>((iocap_rms_ ? 0x1000 : 0) | baudCode(baud_).value_or(0) << 4 |
                                              kSupportedCode);
        default: return stored(address);
    }
}

void ModuleState::poke(std::uint8_t address, std::uint16_t value) {
    switch (address) {
        case reg::NOP: case reg::IOCAP:
            return;
        default:
            if (AccessoryRegisters::handles(address)) accessories_.poke(address, value, tuning_.channel());
            else if (ExtendedReads::handles(address)) extended_.poke(address, value);
            else if (Tuning::handles(address)) tuning_.poke(address, value);
            else registers_[address] = value;
    }
}

}  // namespace valdane::sim
