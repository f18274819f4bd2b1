#include "link/itla.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>

#include "base/errors.h"
#include "base/utf8.h"
#include "register_model/catalogue.h"

namespace valdane {

namespace {

const char* const kNotConnected =
    "No serial port is open. Connect first, for example it.connect(1) or it.connect(\"COM1\", 9600).";

std::string dashes(int n) { return std::string(static_cast<std::size_t>(n), '-'); }

bool allDigits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// A reply line without the line ends and blanks around it.
std::string trimmedLine(std::string_view line) {
    const std::size_t first = line.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    return std::string(line.substr(first, line.find_last_not_of(" \t\r\n") - first + 1));
}

// Parses a digits-only text; nullopt when it does not fit an unsigned long.
std::optional<unsigned long> digitsValue(std::string_view s) {
    unsigned long v = 0;
    for (char c : s) {
        unsigned d = static_cast<unsigned>(c - '0');
        if (v > (~0UL - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    return v;
}

}  // namespace

ITLA::ITLA(OutputSink sink, SerialPortOpener opener)
    : sink_(std::move(sink)), opener_(std::move(opener)), direct_([this](const std::string& line) { print(line); }) {}

ITLA::~ITLA() { disconnect(); }

void ITLA::print(const std::string& line) {
    if (sink_) sink_(line + "\n");
}

void ITLA::requireOpen() const {
    if (!link_) throw UsageError(kNotConnected);
}

unsigned long long ITLA::baud() const {
    std::lock_guard g(lock_);
    return baud_;
}

unsigned long ITLA::port() const {
    std::lock_guard g(lock_);
    return port_;
}

std::optional<ITLA::LinkState> ITLA::tryLinkState() const {
    std::unique_lock g(lock_, std::try_to_lock);
    if (!g.owns_lock()) return std::nullopt;
    return LinkState{port_, baud_, calvix_ != 0};
}

bool ITLA::isOpen() const {
    std::lock_guard g(lock_);
    return link_ != nullptr;
}

std::string ITLA::description() const {
    std::lock_guard g(lock_);
    return "Description: ITLA\nPort       : COM" + std::to_string(port_) + "\nBaud       : " + std::to_string(baud_) +
           "\n";
}

int ITLA::calvix() const {
    std::lock_guard g(lock_);
    return calvix_;
}

Bytes ITLA::calvixAea() const {
    std::lock_guard g(lock_);
    return bridge_.payload();
}

void ITLA::setCalvixAea(Bytes b) {
    std::lock_guard g(lock_);
    bridge_.setPayload(std::move(b));
}

Value ITLA::switchValue(const std::string& name) const {
    std::lock_guard g(lock_);
    return const_cast<ITLA*>(this)->switchSlot(name);
}

namespace {

// A unit number as the frame line writes it; TypeError for a value that is not a number.
std::string unitNumber(const char* name, const Value& v) {
    if (v.is<long long>()) return bridgeUnitNumber(v.as<long long>());
    if (v.is<bool>()) return bridgeUnitNumber(static_cast<long long>(v.as<bool>()));
    if (v.is<double>()) return bridgeUnitNumber(v.as<double>());
    throw TypeError(std::string("The ") + name + " number must be a number, not " + kindName(v) + ".");
}

bool isUnitField(const std::string& name) { return name == "chassis" || name == "slot" || name == "device"; }

}  // namespace

void ITLA::setSwitch(const std::string& name, Value value) {
    std::lock_guard g(lock_);
    Value& slot = switchSlot(name);
    if (isUnitField(name)) {
        unitNumber(name.c_str(), value);  // refuses what the frame line cannot carry
        slot = std::move(value);
        updateBridgeUnit();
        return;
    }
    slot = std::move(value);
}

void ITLA::updateBridgeUnit() {
    bridge_.setUnit(unitNumber("chassis", chassis_) + "," + unitNumber("slot", slot_) + "," +
                    unitNumber("device", device_));
}

Value& ITLA::switchSlot(const std::string& name) {
    if (name == "chassis") return chassis_;
    if (name == "slot") return slot_;
    if (name == "device") return device_;
    if (name == "legacy") return legacy_;
    if (name == "ICR") return icr_;
    if (name == "AnalogArray") return analog_array_;
    if (name == "Merrow") return merrow_;
    if (name == "Ambrel") return ambrel_;
    throw UsageError("The command object has no switch named " + name + ".");
}

// ---------------------------------------------------------------------------------------------
// Connection

std::optional<unsigned long> ITLA::parsePort(const PortDesignation& port) {
    if (const long long* n = std::get_if<long long>(&port)) {
        if (*n < 0) throw ValueError("A port number cannot be negative: give 1 for COM1.");
        return static_cast<unsigned long>(*n);
    }
    const std::string& text = std::get<std::string>(port);
    if (allDigits(text)) return digitsValue(text);
    std::string upper;
    for (char c : text) upper.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    std::size_t at = upper.find("COM");
    if (at == std::string::npos) return std::nullopt;
    std::string_view rest = std::string_view(text).substr(at + 3);
    if (!allDigits(rest)) return std::nullopt;
    return digitsValue(rest);
}

void ITLA::disconnect() noexcept {
    std::lock_guard g(lock_);
    baud_ = 0;
    calvix_ = 0;
    if (link_) {
        link_->close();
        link_.reset();
    }
    direct_.forget();
    bridge_.forget();
    port_ = 0;
}

std::optional<Value> ITLA::openPort(const PortDesignation& port, unsigned long long baud) {
    std::lock_guard g(lock_);
    disconnect();
    std::optional<unsigned long> number = parsePort(port);
    if (!number) return pair(0, "Invalid Port Entry");
    baud_ = baud;
    port_ = *number;
    if (baud > 0xFFFFFFFFull) throw SerialError("Baud rate " + std::to_string(baud) + " is not supported.");
    link_ = opener_(comPortDevice(*number), static_cast<unsigned>(baud), kReadTimeout);
    return std::nullopt;
}

void ITLA::replaceLink(const std::string& device, unsigned baud, std::chrono::milliseconds read_timeout) {
    std::lock_guard g(lock_);
    std::unique_ptr<SerialPort> opened = opener_(device, baud, read_timeout);
    if (link_) link_->close();
    link_ = std::move(opened);
    direct_.forget();
    bridge_.forget();
}

Value ITLA::connect(const PortDesignation& port, std::optional<unsigned long long> baud) {
    if (baud) {
        std::lock_guard g(lock_);
        try {
            if (auto invalid = openPort(port, *baud)) return *invalid;
        } catch (const SerialError&) {
            link_.reset();
            baud_ = 0;
            port_ = 0;
            return pair(0, "Could not connect");
        }
        return pair(static_cast<long long>(*baud), "Connected");
    }

    parsePort(port);  // a negative number is an error of use, not an unavailable port
    static constexpr unsigned kRates[] = {9600, 19200, 38400, 57600, 115200};
    for (unsigned rate : kRates) {
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                if (auto invalid = openPort(port, rate)) return *invalid;
            } catch (const std::exception&) {
                std::lock_guard g(lock_);
                link_.reset();
                return pair(0, "Port unavailable");
            }
            bool ok = false;
            try {
                ok = nop().first == "OK";
            } catch (const SerialError&) {
                throw;
            } catch (const std::exception&) {
                reset();
            }
            if (ok) {
                std::lock_guard g(lock_);
                baud_ = rate;
                return pair(static_cast<long long>(rate), "Connected");
            }
        }
    }
    std::lock_guard g(lock_);
    baud_ = 0;
    return pair(0, "Unit not responding");
}

Value ITLA::connectOrlo(const PortDesignation& port, const Value& chassis, const Value& slot, const Value& device) {
    std::lock_guard g(lock_);
    const std::string unit =
        unitNumber("chassis", chassis) + "," + unitNumber("slot", slot) + "," + unitNumber("device", device);
    chassis_ = chassis;
    slot_ = slot;
    device_ = device;
    bridge_.setUnit(unit);
    baud_ = kBridgeBaud;
    if (auto invalid = openPort(port, kBridgeBaud)) return *invalid;
    // The pass line is written without any trace: it carries the password.
    const std::string pass_line = bridgePassLine();
    transport().writeText(*link_, pass_line);
    const auto deadline = std::chrono::steady_clock::now() + BridgeTransport::kLineTimeout;
    const auto left = [&] {
        return std::max(std::chrono::milliseconds(0), std::chrono::ceil<std::chrono::milliseconds>(
                                                          deadline - std::chrono::steady_clock::now()));
    };
    Bytes answer = bridge_.readLine(*link_, left());
    // A controller that echoes what it hears sends the pass line back first: that is no answer.
    if (trimmedLine(answer) == pass_line) answer = bridge_.readLine(*link_, left());
    if (answer.find(';') == Bytes::npos) {
        disconnect();
        return pair(0, "Unit not responding");
    }
    if (bridgePassRefused(answer)) {
        disconnect();
        return pair(0, "Password refused: the chassis controller answered " + quotedLine(trimmedLine(answer)) +
                           ". Set VALDANE_BRIDGE_PASSWORD to the controller's password and connect again.");
    }
    calvix_ = 1;
    return pair(static_cast<long long>(kBridgeBaud), "Calvix/Orlo Connected");
}

std::string ITLA::writeStringCalvix(long long address, long long data, const Value& mode) const {
    if (address < 0 || address > 0xFF || data < 0 || data > 0xFFFF) throw ValueError(kExceedsLength);
    const bool write = mode.is<std::string>() && mode.as<std::string>() == "WRITE";
    std::lock_guard g(lock_);
    return bridge_.frameLine(static_cast<unsigned>(address), static_cast<unsigned>(data), write);
}

Bytes ITLA::readStringCalvix(std::string_view text) {
    std::lock_guard g(lock_);
    return bridge_.parse(text);
}

// ---------------------------------------------------------------------------------------------
// Raw port operations

Bytes ITLA::read(std::size_t byte_count) {
    std::lock_guard g(lock_);
    requireOpen();
    return transport().receive(*link_, byte_count).bytes;
}

std::size_t ITLA::write(std::string_view bytes) {
    std::lock_guard g(lock_);
    requireOpen();
    return transport().send(*link_, bytes);
}

std::size_t ITLA::writeString(std::string_view bytes) {
    std::lock_guard g(lock_);
    requireOpen();
    return transport().writeText(*link_, bytes);
}

std::string ITLA::readString(std::size_t byte_count) {
    std::lock_guard g(lock_);
    requireOpen();
    return decodeUtf8(transport().readText(*link_, byte_count));
}

void ITLA::flushBuffer() noexcept {
    std::lock_guard g(lock_);
    if (link_) transport().flush(*link_);
}

void ITLA::reset() {
    std::lock_guard g(lock_);
    requireOpen();  // bridge mode always has the port open
    transport().reset(*link_);
}

// ---------------------------------------------------------------------------------------------
// Exchange and transaction

HostBoundPacketPtr ITLA::lastPacket() const {
    std::lock_guard g(lock_);
    if (!packet_ && reply_bytes_) {
        packet_ = std::make_shared<HostBoundPacket>();
        packet_->setBuffer(*reply_bytes_);
    }
    return packet_;
}

ModuleBoundPacketPtr ITLA::toModulePacket() const {
    std::lock_guard g(lock_);
    if (!module_packet_ && module_bytes_) {
        module_packet_ = std::make_shared<ModuleBoundPacket>();
        module_packet_->setBuffer(*module_bytes_);
    }
    return module_packet_;
}

RegisterPtr ITLA::lastRegister() const {
    std::lock_guard g(lock_);
    return register_;
}

Bytes ITLA::exchangeLocked(const Bytes& frame) {
    requireOpen();
    if (debug_level_ & DEBUG_MODULE_BOUND_PACKET) {
        print(dashes(31) + " To Module Packet " + dashes(31));
        print(toModulePacket()->display());
    }
    if (debug_level_ & DEBUG_PACKET_STRING) print(toModulePacket()->text());
    FrameTransport& via = transport();
    // Bytes that arrived after the last reply answer nothing still to be sent: read as the start of
    // this reply they would shift every later one. One bad reply costs one exchange.
    if (const Bytes stale = via.discardStale(*link_);
        !stale.empty() && (debug_level_ & (DEBUG_MODULE_BOUND_PACKET | DEBUG_HOST_BOUND_PACKET | DEBUG_PACKET_STRING)))
        print("Discarded " + std::to_string(stale.size()) + " stale byte" + (stale.size() == 1 ? "" : "s") +
              " before the request: " + via.describeStale(stale));
    via.send(*link_, frame);
    FrameTransport::Reply received = via.receive(*link_, kFrameSize);
    Bytes reply = std::move(received.bytes);
    last_reply_was_filler_ = received.filler;
    packet_.reset();
    // A reply of more than 4 bytes (a short first part followed by a whole frame, say) is kept as
    // its last 4 bytes; the caller judges the length.
    reply_bytes_ = reply.size() > kFrameSize ? reply.substr(reply.size() - kFrameSize) : reply;
    if (debug_level_ & DEBUG_HOST_BOUND_PACKET) {
        print(dashes(32) + " To Host Packet " + dashes(32));
        print(lastPacket()->display());
    }
    if (debug_level_ & DEBUG_PACKET_STRING) print(lastPacket()->text());
    return reply;
}

FrameTransport::Reply ITLA::exchangeFrame(std::string_view frame) {
    std::lock_guard g(lock_);
    requireOpen();
    FrameTransport& via = transport();
    // As for every exchange: bytes that came after the last reply would shift every later reply.
    via.discardStale(*link_);
    via.send(*link_, frame);
    return via.receive(*link_, kFrameSize);
}

Bytes ITLA::discardInput() {
    std::lock_guard g(lock_);
    requireOpen();
    return transport().discardStale(*link_);
}

void ITLA::setProgressSink(ProgressSink sink) {
    std::lock_guard g(lock_);
    progress_ = std::move(sink);
}

void ITLA::reportProgress(const Progress& progress) {
    std::lock_guard g(lock_);
    if (progress_) progress_(progress);
}

HostBoundPacketPtr ITLA::packet(const ModuleBoundPacketPtr& frame, bool compute_checksum) {
    if (!frame) return lastPacket();
    std::lock_guard g(lock_);
    requireOpen();
    if (compute_checksum) frame->setChecksum(frame->computedChecksum());
    module_packet_ = frame;
    module_bytes_.reset();
    if (const Bytes reply = exchangeLocked(frame->buffer()); reply.size() != kFrameSize) {
        // The fresh reply frame stays stored; filling it fails as the frame itself would.
        packet_ = std::make_shared<HostBoundPacket>();
        reply_bytes_.reset();
        packet_->setBuffer(reply);
    }
    return lastPacket();
}

TransactionResult ITLA::transact(const RegisterPtr& request, bool write) {
    if (!request) return {"OK", lastRegister()};
    // Frame objects are built only when someone asks for them; the transaction works on bytes.
    const unsigned address = request->address();
    const Bytes frame = encodeRequest(address, request->data(), write);
    const char* mode = write ? "WRITE" : "READ";

    std::lock_guard g(lock_);
    requireOpen();
    if (debug_level_ & DEBUG_MODULE_BOUND_REGISTER) {
        print(dashes(23) + " Mode = " + mode + ", To Module Register " + dashes(23));
        print(request->text());
    }
    module_packet_.reset();
    module_bytes_ = frame;
    const Bytes received = exchangeLocked(frame);
    const ReplyFrame reply = decodeReply(*reply_bytes_);
    auto record = std::make_shared<Register>(reply.address, static_cast<long long>(reply.data));
    register_ = record;
    if (debug_level_ & DEBUG_HOST_BOUND_REGISTER) {
        print(dashes(24) + " Mode = " + mode + ", To Host Register " + dashes(24));
        print(record->text());
    }

    std::string status;
    if (received.size() != kFrameSize) {
        status = "Reply length error (expected 4 bytes, received " + std::to_string(received.size()) + ")";
    } else if (reply.communication_error) {
        status = "Communication error";
    } else if (!reply.checksumMatches()) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "Checksum error (expected 0x%X, received 0x%X)", reply.computed_checksum,
                      reply.checksum);
        status = buf;
    } else if (address != reply.address) {
        status = "Register address mismatched";
    } else if (last_reply_was_filler_ && address == reg::NOP) {
        status = kNoResponse;
    } else {
        status = statusSymbol(reply.status);
    }
    return {status, record};
}

TransactionResult ITLA::nop() {
    // The request never changes and the transaction only reads it: one record serves every NOP.
    // Never destroyed: a thread may still send a NOP while the process exits.
    static const RegisterPtr& request = *new RegisterPtr(std::make_shared<Register>(reg::NOP));
    return transact(request, false);
}

std::pair<bool, double> ITLA::isLocked(double timeout) {
    auto start = std::chrono::steady_clock::now();
    auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    for (;;) {
        TransactionResult r = nop();
        // Only a valid NOP reply is evidence of a lock: a silent line (the filler reply), an error
        // status or a reply for another register says nothing about the pending operations.
        if (r.first == "OK" && r.second->fieldByAccessor("fieldPending")->value() == 0) return {true, elapsed()};
        if (elapsed() >= timeout) return {false, timeout};
    }
}

unsigned ITLA::debugLevel(std::optional<long long> level) {
    std::lock_guard g(lock_);
    if (level) {
        if (*level < 0 || *level > 0xFFFFFFFFLL)
            throw ValueError("The debug level is a bit mask: a whole number from 0 to 4294967295.");
        debug_level_ = static_cast<unsigned>(*level);
    }
    return debug_level_;
}

}  // namespace valdane
