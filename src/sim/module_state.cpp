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
constexpr std::uint16_t kSenaBit = 0x0008;     // RESENA: output enabled
constexpr std::int16_t kDarkPower = -3000;     // OOP with the output disabled, dBm*100
constexpr unsigned kErrorRnw = 2;              // register not writable
constexpr unsigned kErrorRve = 3;              // register value range error
constexpr unsigned kRates[] = {9600, 19200, 38400, 57600, 115200};  // IOCAP rate codes 0..4

bool isReadOnly(std::uint8_t a) {
    switch (a) {
        case reg::LF1: case reg::LF2: case reg::LF3: case reg::OOP: case reg::CTEMP:
        case reg::LFL1: case reg::LFL2: case reg::LFL3: case reg::LFH1: case reg::LFH2: case reg::LFH3:
        case reg::OPSL: case reg::OPSH:
            return true;
        default:
            return ExtendedReads::holdsContents(a);
    }
}

bool startsTuning(std::uint8_t a) {
    switch (a) {
        case reg::CHANNEL: case reg::CHANNELH: case reg::FCF1: case reg::FCF2: case reg::FCF3:
        case reg::GRID: case reg::GRID2: case reg::PWR:
            return true;
        default:
            return false;
    }
}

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
    // Power-on values: first channel 191.5 THz on a 50 GHz grid, range 191.5 to 196.25 THz,
    // power 7 to 17 dBm with the set point at 10 dBm, 35 C, output disabled.
    registers_ = {
        {reg::CHANNEL, 1},    {reg::CHANNELH, 0},   {reg::FCF1, 191},     {reg::FCF2, 5000},
        {reg::FCF3, 0},       {reg::GRID, 500},     {reg::GRID2, 0},      {reg::LFL1, 191},
        {reg::LFL2, 5000},    {reg::LFL3, 0},       {reg::LFH1, 196},     {reg::LFH2, 2500},
        {reg::LFH3, 0},       {reg::OPSL, 700},     {reg::OPSH, 1700},    {reg::PWR, 1000},
        {reg::CTEMP, 3500},   {reg::FTFR, 6000},    {reg::LGRID, 125},    {reg::LGRID2, 0},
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
    const AccessoryRegisters::Answer answer = accessories_.request(address, write_mode, data, channel());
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
    if (isReadOnly(address)) {
        last_error_ = kErrorRnw;
        return {ReplyStatus::XE, 0, std::nullopt};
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
        default:
            if (!inRange(address, data)) {
                last_error_ = kErrorRve;
                return {ReplyStatus::XE, peek(address), std::nullopt};
            }
            registers_[address] = data;
            if (startsTuning(address) && options_.pending_time.count() > 0)
                pending_until_ = Clock::now() + options_.pending_time;
            break;
    }
    return {ReplyStatus::OK, data, std::nullopt};
}

bool ModuleState::pending() const { return Clock::now() < pending_until_; }

std::uint16_t ModuleState::stored(std::uint8_t address) const {
    auto it = registers_.find(address);
    return it == registers_.end() ? 0 : it->second;
}

std::uint32_t ModuleState::channel() const { return std::uint32_t{stored(reg::CHANNELH)} << 16 | stored(reg::CHANNEL); }

std::int64_t ModuleState::channelMhz(std::int64_t channel) const {
    const std::int64_t fcf = std::int64_t{stored(reg::FCF1)} * 1000000 + std::int64_t{stored(reg::FCF2)} * 100 +
                             stored(reg::FCF3);
    const std::int64_t grid = std::int64_t{static_cast<std::int16_t>(stored(reg::GRID))} * 100 +
                              static_cast<std::int16_t>(stored(reg::GRID2));
    return fcf + (channel - 1) * grid;
}

bool ModuleState::inRange(std::uint8_t address, std::uint16_t data) const {
    const auto mhz = [&](std::uint8_t thz, std::uint8_t ghz10, std::uint8_t part_mhz) {
        return std::int64_t{stored(thz)} * 1000000 + std::int64_t{stored(ghz10)} * 100 + stored(part_mhz);
    };
    const std::int64_t lowest = mhz(reg::LFL1, reg::LFL2, reg::LFL3), highest = mhz(reg::LFH1, reg::LFH2, reg::LFH3);
    const auto signedData = static_cast<std::int16_t>(data);
    switch (address) {
        case reg::CHANNEL: case reg::CHANNELH: {
            const std::uint32_t next = address == reg::CHANNEL ? (channel() & 0xFFFF0000u) | data
                                                               : (std::uint32_t{data} << 16) | (channel() & 0xFFFFu);
            const std::int64_t f = channelMhz(next);
            return next >= 1 && f >= lowest && f <= highest;
        }
        case reg::FCF1: {
            const std::int64_t f = std::int64_t{data} * 1000000 + std::int64_t{stored(reg::FCF2)} * 100 + stored(reg::FCF3);
            return f >= lowest && f <= highest;
        }
        case reg::PWR:
            return signedData >= static_cast<std::int16_t>(stored(reg::OPSL)) &&
                   signedData <= static_cast<std::int16_t>(stored(reg::OPSH));
        case reg::FTF: {
            const int range = static_cast<std::int16_t>(stored(reg::FTFR));
            return signedData >= -range && signedData <= range;
        }
        default:
            return true;
    }
}

std::uint16_t ModuleState::frequencyPart(int part) const {
    constexpr std::int64_t kMax = std::int64_t{0xFFFF} * 1000000 + 999999;
    const std::int64_t mhz = std::clamp<std::int64_t>(channelMhz(channel()), 0, kMax);
    switch (part) {
        case 0: return static_cast<std::uint16_t>(mhz / 1000000);
        case 1: return static_cast<std::uint16_t>(mhz % 1000000 / 100);
        default: return static_cast<std::uint16_t>(mhz % 100);
    }
}

std::uint16_t ModuleState::peek(std::uint8_t address) const {
    if (AccessoryRegisters::handles(address)) return accessories_.peek(address, channel());
    if (ExtendedReads::handles(address)) return extended_.peek(address);
    switch (address) {
        case reg::NOP:
            return static_cast<std::uint16_t>((pending() ? kPendingBits : kMrdy) | (last_error_ & 0x0F));
        case reg::DLSTATUS: return download_.status();
        case reg::IOCAP:
            return static_cast<std::uint16_t>((iocap_rms_ ? 0x1000 : 0) | baudCode(baud_).value_or(0) << 4 |
                                              kSupportedCode);
        case reg::LF1: return frequencyPart(0);
        case reg::LF2: return frequencyPart(1);
        case reg::LF3: return frequencyPart(2);
        case reg::OOP:
            return (stored(reg::RESENA) & kSenaBit) ? stored(reg::PWR) : static_cast<std::uint16_t>(kDarkPower);
        default: return stored(address);
    }
}

void ModuleState::poke(std::uint8_t address, std::uint16_t value) {
    switch (address) {
        case reg::NOP: case reg::IOCAP: case reg::LF1: case reg::LF2: case reg::LF3:
        case reg::OOP:
            return;
        default:
            if (AccessoryRegisters::handles(address)) accessories_.poke(address, value, channel());
            else if (ExtendedReads::handles(address)) extended_.poke(address, value);
            else registers_[address] = value;
    }
}

}  // namespace valdane::sim
