/*
 * Runs the command object's link: opening, replacing and closing the port, raw reads and writes,
 * and the frame exchange under transact and packet. Every public operation takes the re-entrant
 * link lock, and frames go through the transport that calvix_ selects, after stale input is
 * discarded. publish copies the recorded state into a LinkReport guarded by its own mutex, so a
 * status display reads it without waiting for the link.
 */
#include "link/itla.h"

#include <chrono>

#include "base/errors.h"
#include "base/utf8.h"
#include "link/network/network_address.h"
#include "register_model/catalogue.h"

namespace valdane {

namespace {

const char* const kNotConnected =
    "No serial port is open. Connect first, for example it.connect(1) or it.connect(\"COM1\", 9600).";

}  // namespace

// The trace and the direct transport print through this object, so their lines reach the same
// sink; with no sink they are dropped.
ITLA::ITLA(OutputSink sink, SerialPortOpener opener)
    : sink_(std::move(sink)), opener_(std::move(opener)), trace_([this](const std::string& line) { print(line); }),
      direct_([this](const std::string& line) { print(line); }) {}

ITLA::~ITLA() { disconnect(); }

void ITLA::print(const std::string& line) {
    if (sink_) sink_(line + "\n");
}

// Checks only that a port object exists; a port whose connection ended still passes, and the
// failure shows on the next operation.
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

// Accessory mode wins over bridge and direct. The network name is shown only when it differs from
// the port text, and during a rate search the search's network name replaces it. Here lock_ is
// taken before report_mutex_, and BusyScope releases report_mutex_ before it calls publish.
void ITLA::publish() {
    std::lock_guard g(lock_);
    LinkReport r;
    if (link_) {
        if (!accessory_.empty()) {
            r.mode = LinkReport::Mode::Accessory;
            r.port = accessory_port_;
            r.accessory = accessory_;
        } else {
            r.mode = calvix_ ? LinkReport::Mode::Bridge : LinkReport::Mode::Direct;
            r.port = "COM" + std::to_string(port_);
            if (calvix_) r.unit = address_.unitText();
        }
        if (isNetworkPortName(link_->device()) && link_->device() != r.port) r.network = link_->device();
        r.baud = open_baud_;
        r.reply = reply_;
    }
    if (!search_port_.empty()) r.network = search_network_;
    r.searchPort = search_port_;
    r.searchBaud = search_baud_;
    r.searchTry = search_try_;
    r.searchTries = search_tries_;
    std::lock_guard report(report_mutex_);
    r.holder = busy_with_;
    report_ = std::move(r);
}

void ITLA::noteReply(LinkReport::Reply reply) {
    // Publishes only on a change, so a run of answered exchanges does not rebuild the report each
    // time.
    if (reply == reply_) return;
    reply_ = reply;
    publish();
}

void ITLA::noteFailure() {
    // Lost when a port object remains but reports itself closed; otherwise the failure counts as
    // no reply.
    noteReply(link_ && !link_->isOpen() ? LinkReport::Reply::Lost : LinkReport::Reply::None);
}

ITLA::BusyScope::BusyScope(ITLA& it, std::string what) : it_(it) {
    {
        std::lock_guard report(it_.report_mutex_);
        previous_ = std::exchange(it_.busy_with_, std::move(what));
        it_.busy_.store(!it_.busy_with_.empty());
    }
    it_.publish();
    it_.lock_.wake();
}

ITLA::BusyScope::~BusyScope() {
    {
        std::lock_guard report(it_.report_mutex_);
        it_.busy_with_ = std::move(previous_);
        it_.busy_.store(!it_.busy_with_.empty());
    }
    it_.publish();
    it_.lock_.wake();
}

std::string ITLA::busyWith() const {
    std::lock_guard report(report_mutex_);
    return busy_with_;
}

ITLA::LinkReport ITLA::linkReport() const {
    std::lock_guard report(report_mutex_);
    return report_;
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

LinkTimings ITLA::timings() const {
    std::lock_guard g(lock_);
    return timings_;
}

void ITLA::setTimings(const LinkTimings& timings) {
    std::lock_guard g(lock_);
    // Read attempts and the bridge line time-out reach the transports at once; the read time-out
    // only goes to the opener on the next openPort.
    timings_ = timings;
    direct_.setReadAttempts(timings.read_attempts);
    bridge_.setLineTimeout(timings.bridge_line_timeout);
}

Value ITLA::addressField(const std::string& name) const {
    // The name is checked before the lock is taken, so a bad name fails without waiting for the
    // link.
    if (!BridgeAddress::isField(name)) throw UsageError("The command object has no address field named " + name + ".");
    std::lock_guard g(lock_);
    return address_.field(name);
}

void ITLA::setAddressField(const std::string& name, Value value) {
    if (!BridgeAddress::isField(name)) throw UsageError("The command object has no address field named " + name + ".");
    std::lock_guard g(lock_);
    address_.setField(name, std::move(value));
    // The bridge transport gets the new unit text at once, so the next bridge frame goes to the
    // changed address.
    bridge_.setUnit(address_.unitText());
}

// ---------------------------------------------------------------------------------------------
// Connection

void ITLA::disconnect() noexcept {
    // Resets everything, calvix_ included, so the next frame takes the direct transport; with no
    // port open it still clears the state and publishes.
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
    open_baud_ = 0;
    accessory_.clear();
    accessory_port_.clear();
    reply_ = LinkReport::Reply::Unknown;
    publish();
}

std::optional<Value> ITLA::openPort(const PortDesignation& port, unsigned long long baud) {
    std::lock_guard g(lock_);
    PublishOnExit published(*this);
    // Closing first means that any failure below, even an invalid designation, leaves the link
    // closed.
    disconnect();
    std::optional<unsigned long> number = parsePort(port);
    if (!number) return pair(0, "Invalid Port Entry");
    baud_ = baud;
    port_ = *number;
    // baud_ and port_ are recorded before this check, but open_baud_ is set only after the opener
    // returns. PublishOnExit reports the state on every exit, throwing ones included.
    if (baud > 0xFFFFFFFFull) throw SerialError("Baud rate " + std::to_string(baud) + " is not supported.");
    link_ = opener_(comPortDevice(*number), static_cast<unsigned>(baud), timings_.read_timeout);
    open_baud_ = baud;
    return std::nullopt;
}

void ITLA::replaceLink(const std::string& device, unsigned baud, std::chrono::milliseconds read_timeout,
                       const std::string& accessory, const std::string& shownAs) {
    std::lock_guard g(lock_);
    // The new device opens before the old link closes, so a failing opener leaves the old link in
    // place.
    std::unique_ptr<SerialPort> opened = opener_(device, baud, read_timeout);
    if (link_) link_->close();
    link_ = std::move(opened);
    direct_.forget();
    bridge_.forget();
    open_baud_ = baud;
    accessory_ = accessory.empty() ? "accessory" : accessory;
    accessory_port_ = shownAs.empty() ? device : shownAs;
    reply_ = LinkReport::Reply::Unknown;
    publish();
}

// ---------------------------------------------------------------------------------------------
// Raw port operations

Bytes ITLA::read(std::size_t byte_count) {
    std::lock_guard g(lock_);
    requireOpen();
    try {
        FrameTransport::Reply received = transport().receive(*link_, byte_count);
        if (LinkTap* t = tap()) tapReply(*t, &received);
        return std::move(received.bytes);
    } catch (...) {
        if (LinkTap* t = tap()) tapReply(*t, nullptr);
        noteFailure();
        throw;
    }
}

std::size_t ITLA::write(std::string_view bytes) {
    std::lock_guard g(lock_);
    requireOpen();
    try {
        const std::size_t sent = transport().send(*link_, bytes);
        if (LinkTap* t = tap()) tapRequest(*t, bytes);
        return sent;
    } catch (...) {
        noteFailure();
        throw;
    }
}

std::size_t ITLA::writeString(std::string_view bytes) {
    std::lock_guard g(lock_);
    requireOpen();
    try {
        const std::size_t sent = transport().writeText(*link_, bytes);
        if (LinkTap* t = tap()) tapText(*t, lineKind(), LinkDirection::ToDevice, bytes);
        return sent;
    } catch (...) {
        noteFailure();
        throw;
    }
}

std::string ITLA::readString(std::size_t byte_count) {
    std::lock_guard g(lock_);
    requireOpen();
    Bytes text;
    try {
        text = transport().readText(*link_, byte_count);
    } catch (...) {
        noteFailure();
        throw;
    }
    // Only the port read is inside the try. An empty result is noted as no reply and is not passed
    // to the tap.
    if (LinkTap* t = tap(); t && !text.empty()) tapText(*t, lineKind(), LinkDirection::FromDevice, text);
    noteReply(text.empty() ? LinkReport::Reply::None : LinkReport::Reply::Answered);
    return decodeUtf8(text);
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
    // Built from the stored bytes on the first request and cached until the next exchange resets
    // packet_; null before any reply.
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

// The caller holds the link lock and has stored this request in module_packet_ or module_bytes_.
// The trace gets callables, so frame objects are built only if it calls them.
Bytes ITLA::exchangeLocked(const Bytes& frame) {
    requireOpen();
    trace_.moduleBoundPacket([this] { return toModulePacket()->display(); }, [this] { return toModulePacket()->text(); });
    FrameTransport& via = transport();
    // Bytes that arrived after the last reply answer nothing still to be sent: read as the start of
    // this reply they would shift every later one. One bad reply costs one exchange.
    Bytes stale;
    try {
        stale = via.discardStale(*link_);
    } catch (...) {
        noteFailure();  // a connection that ended shows here, before anything is sent
        throw;
    }
    if (!stale.empty()) {
        trace_.staleBytes(stale.size(), via.describeStale(stale));
        if (LinkTap* t = tap()) tapStale(*t, stale);
    }
    FrameTransport::Reply received = sendAndReceive(via, frame);
    Bytes reply = std::move(received.bytes);
    // Kept so that transact can tell a filler reply to a NOP from a real one.
    last_reply_was_filler_ = received.filler;
    packet_.reset();
    // A reply of more than 4 bytes (a short first part followed by a whole frame, say) is kept as
    // its last 4 bytes; the caller judges the length.
    reply_bytes_ = reply.size() > kFrameSize ? reply.substr(reply.size() - kFrameSize) : reply;
    trace_.hostBoundPacket([this] { return lastPacket()->display(); }, [this] { return lastPacket()->text(); });
    return reply;
}

// Unlike exchangeLocked, it leaves the trace, the stored frames, register_ and the filler flag
// alone; only the link report and the tap see the exchange.
FrameTransport::Reply ITLA::exchangeFrame(std::string_view frame) {
    std::lock_guard g(lock_);
    requireOpen();
    FrameTransport& via = transport();
    // As for every exchange: bytes that came after the last reply would shift every later reply.
    try {
        const Bytes stale = via.discardStale(*link_);
        if (LinkTap* t = tap(); t && !stale.empty()) tapStale(*t, stale);
    } catch (...) {
        noteFailure();
        throw;
    }
    return sendAndReceive(via, frame);
}

FrameTransport::Reply ITLA::sendAndReceive(FrameTransport& via, std::string_view frame) {
    FrameTransport::Reply received;
    lock_.countExchange();
    try {
        via.send(*link_, frame);
        if (LinkTap* t = tap()) tapRequest(*t, frame);
        received = via.receive(*link_, kFrameSize);
    } catch (...) {
        if (LinkTap* t = tap()) tapReply(*t, nullptr);
        noteFailure();
        throw;
    }
    if (LinkTap* t = tap()) tapReply(*t, &received);
    // A filler or empty reply counts as no reply; any other bytes count as answered, whatever they
    // hold.
    noteReply(received.filler || received.bytes.empty() ? LinkReport::Reply::None : LinkReport::Reply::Answered);
    return received;
}

Bytes ITLA::discardInput() {
    std::lock_guard g(lock_);
    requireOpen();
    Bytes stale = transport().discardStale(*link_);
    if (LinkTap* t = tap(); t && !stale.empty()) tapStale(*t, stale);
    return stale;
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
    // A null frame sends nothing and returns the last reply packet, without needing an open port.
    if (!frame) return lastPacket();
    std::lock_guard g(lock_);
    requireOpen();
    if (compute_checksum) frame->setChecksum(frame->computedChecksum());
    module_packet_ = frame;
    module_bytes_.reset();
    // On a wrong length this packet holds the whole reply; a 4-byte reply is left to lastPacket to
    // build from the stored bytes.
    if (const Bytes reply = exchangeLocked(frame->buffer()); reply.size() != kFrameSize) {
        // The fresh reply frame stays stored; filling it fails as the frame itself would.
        packet_ = std::make_shared<HostBoundPacket>();
        reply_bytes_.reset();
        packet_->setBuffer(reply);
    }
    return lastPacket();
}

TransactionResult ITLA::transact(const RegisterPtr& request, bool write) {
    // With no request nothing is sent: the status is OK and the record is the last one received.
    if (!request) return {TransactionStatus::reply(ReplyStatus::OK), lastRegister()};
    // Frame objects are built only when someone asks for them; the transaction works on bytes.
    const unsigned address = request->address();
    // Encoded before the lock is taken; module_bytes_ then holds the bytes, so the request object
    // is made only if something asks for it.
    const Bytes frame = encodeRequest(address, request->data(), write);
    const char* mode = write ? "WRITE" : "READ";

    std::lock_guard g(lock_);
    requireOpen();
    if (trace_.on(DEBUG_MODULE_BOUND_REGISTER)) trace_.moduleBoundRegister(mode, request->text());
    module_packet_.reset();
    module_bytes_ = frame;
    const Bytes received = exchangeLocked(frame);
    // The register record is built from the stored reply even when a check below fails, and it
    // becomes lastRegister. The first check that fails decides the status.
    const ReplyFrame reply = decodeReply(*reply_bytes_);
    auto record = std::make_shared<Register>(reply.address, static_cast<long long>(reply.data));
    register_ = record;
    if (trace_.on(DEBUG_HOST_BOUND_REGISTER)) trace_.hostBoundRegister(mode, record->text());

    if (received.size() != kFrameSize) return {TransactionStatus::replyLength(received.size()), record};
    if (reply.communication_error) return {TransactionStatus::communicationError(), record};
    if (!reply.checksumMatches())
        return {TransactionStatus::checksumError(reply.computed_checksum, reply.checksum), record};
    if (address != reply.address) return {TransactionStatus::addressMismatch(), record};
    // The filler is four zero bytes. Its carried checksum matches their BIP-4 of 0 and CE is
    // clear, so it passes the checks above for a request to register 0. Only for a NOP is it then
    // reported as no response.
    if (last_reply_was_filler_ && address == reg::NOP) return {TransactionStatus::noResponse(), record};
    return {TransactionStatus::reply(reply.status), record};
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
    // NOPs go out back to back, with no pause, until the pending field reads 0 or the time is up.
    for (;;) {
        TransactionResult r = nop();
        // Only a valid NOP reply is evidence of a lock: a silent line (the filler reply), an error
        // status or a reply for another register says nothing about the pending operations.
        if (r.first.ok() && r.second->fieldByAccessor("fieldPending")->value() == 0) return {true, elapsed()};
        // The time-out is checked after each NOP, so a time-out of 0 still sends one. A failed
        // wait reports the time-out itself, not the time spent.
        if (elapsed() >= timeout) return {false, timeout};
    }
}

unsigned ITLA::debugLevel(std::optional<long long> level) {
    std::lock_guard g(lock_);
    return trace_.level(level);
}

}  // namespace valdane
