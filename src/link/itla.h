#pragma once
// The command object's link: the serial connection, the register transaction and the frame
// exchange beneath it, debug tracing, resynchronisation, NOP and the lock wait. Frames travel
// through a transport: directly as bytes, or as the text lines of a chassis controller (bridge mode).
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "link/bridge_address.h"
#include "link/bridge_transport.h"
#include "link/direct_transport.h"
#include "link/fair_lock.h"
#include "link/link_tap.h"
#include "link/link_timings.h"
#include "link/packet.h"
#include "link/port_names.h"
#include "link/serial_port.h"
#include "link/trace.h"
#include "link/transaction_status.h"
#include "link/value.h"
#include "register_model/register.h"

namespace valdane {

// Receives every text the command object prints, one call per printed line, line end included.
using OutputSink = std::function<void(const std::string&)>;

using TransactionResult = std::pair<TransactionStatus, RegisterPtr>;

// How far a long operation (the firmware upgrade) has come: units done of the total, the rate so
// far and the time left at that rate.
struct Progress {
    std::size_t done = 0;
    std::size_t total = 0;
    double per_second = 0;
    double seconds_left = 0;
    // The operation has ended (whichever way): a display of its progress goes.
    bool finished = false;
};
using ProgressSink = std::function<void(const Progress&)>;

class ITLA {
public:
    static constexpr unsigned DEBUG_NONE = debug_bits::kNone;
    static constexpr unsigned DEBUG_MODULE_BOUND_REGISTER = debug_bits::kModuleBoundRegister;
    static constexpr unsigned DEBUG_HOST_BOUND_REGISTER = debug_bits::kHostBoundRegister;
    static constexpr unsigned DEBUG_REGISTER = debug_bits::kRegister;
    static constexpr unsigned DEBUG_MODULE_BOUND_PACKET = debug_bits::kModuleBoundPacket;
    static constexpr unsigned DEBUG_HOST_BOUND_PACKET = debug_bits::kHostBoundPacket;
    static constexpr unsigned DEBUG_PACKET = debug_bits::kPacket;
    static constexpr unsigned DEBUG_FUNCTION = debug_bits::kFunction;
    static constexpr unsigned DEBUG_PACKET_STRING = debug_bits::kPacketString;

    static constexpr const char* kNoData = DirectTransport::kNoData;
    static constexpr unsigned long long kBridgeBaud = 115200;

    explicit ITLA(OutputSink sink = {}, SerialPortOpener opener = &openSerialPort);
    ~ITLA();
    ITLA(const ITLA&) = delete;
    ITLA& operator=(const ITLA&) = delete;

    void print(const std::string& line);  // writes line + "\n" to the sink

    // The link lock: held by each exchange, by opening/closing and by the raw port operations.
    // Re-entrant and fair: threads get the link in the order they asked for it.
    FairLinkLock& linkLock() const { return lock_; }

    // A long operation (the firmware upgrade) that holds the link while it lasts names itself
    // here, so that a status display or a background user of the link (a monitor) can tell why
    // the link is not free and wait quietly. Take it with the link lock held.
    class BusyScope {
    public:
        BusyScope(ITLA& it, std::string what);
        ~BusyScope();
        BusyScope(const BusyScope&) = delete;
        BusyScope& operator=(const BusyScope&) = delete;

    private:
        ITLA& it_;
        std::string previous_;
    };
    // What long operation holds the link now ("upgrade"), or an empty text; never waits.
    std::string busyWith() const;
    bool busy() const noexcept { return busy_.load(); }

    // --- connection ---
    Value connect(const PortDesignation& port, std::optional<unsigned long long> baud);
    void disconnect() noexcept;
    // Nothing when opened; (0, "Invalid Port Entry") when the designation is not valid.
    // SerialError when the device cannot be opened.
    std::optional<Value> openPort(const PortDesignation& port, unsigned long long baud);
    // Opens another device and makes it the link, closing the port the link held; the recorded
    // port number, baud rate and bridge flag stay as they are. When the device cannot be opened
    // the serial error propagates and the link is unchanged. Used for an accessory on the line:
    // `accessory` says what it is and `shownAs` names its port, for the link report.
    void replaceLink(const std::string& device, unsigned baud, std::chrono::milliseconds read_timeout,
                     const std::string& accessory = "accessory", const std::string& shownAs = {});
    // The port number a designation names, or nullopt when it is not valid.
    static std::optional<unsigned long> parsePort(const PortDesignation& port) { return parsePortDesignation(port); }
    // Bridge mode through a chassis controller: (115200, "Calvix/Orlo Connected"),
    // (0, "Unit not responding"), (0, "Invalid Port Entry"), or (0, "Password refused: ...") when
    // the controller plainly refuses the pass line (see bridgePassRefused); an echo of the pass
    // line is not taken for the answer. The unit numbers stay stored whatever
    // follows; TypeError/ValueError when one is not a finite number.
    Value connectOrlo(const PortDesignation& port, const Value& chassis, const Value& slot, const Value& device);
    // The frame line for a request to the stored unit; nothing is sent. Mode word "WRITE" writes.
    std::string writeStringCalvix(long long address, long long data, const Value& mode) const;
    // The 4 frame bytes of a reply text; a long reply also stores the payload.
    Bytes readStringCalvix(std::string_view text);

    // --- transaction and exchange ---
    TransactionResult transact(const RegisterPtr& request, bool write);
    RegisterPtr lastRegister() const;
    HostBoundPacketPtr packet(const ModuleBoundPacketPtr& frame, bool compute_checksum);
    HostBoundPacketPtr lastPacket() const;
    ModuleBoundPacketPtr toModulePacket() const;

    // Exchanges one request frame (4 bytes) outside the transaction: no trace, no status text, and
    // the last frames stay as they were. Holds the link lock.
    FrameTransport::Reply exchangeFrame(std::string_view frame);

    // Takes and drops, without waiting, what has arrived and not been read: a late or doubled reply
    // that must not be read as the answer to the next request. Holds the link lock.
    Bytes discardInput();

    // Long operations report their progress here; none is set at construction. The sink is called
    // with the link lock held and must not wait for it from another thread.
    void setProgressSink(ProgressSink sink);
    void reportProgress(const Progress& progress);

    // --- raw port operations ---
    std::size_t write(std::string_view bytes);
    Bytes read(std::size_t byte_count);
    std::size_t writeString(std::string_view bytes);
    std::string readString(std::size_t byte_count);
    void flushBuffer() noexcept;
    void reset();

    // --- module commands of the link ---
    TransactionResult nop();
    std::pair<bool, double> isLocked(double timeout);
    unsigned debugLevel(std::optional<long long> level);

    std::string description() const;

    // The fixed waits on the line. A new read time-out applies from the next port opened.
    LinkTimings timings() const;
    void setTimings(const LinkTimings& timings);

    // --- recording (link_tap.h) ---
    // Attaches a listener to every message on the link. One at a time: attaching a second is a
    // UsageError saying that a recording runs already. Takes the link lock.
    void attachTap(LinkTap& tap);
    // Detaches that listener, if it is the one attached. Takes the link lock, so that once it
    // returns no exchange is in the listener or calls it.
    void detachTap(const LinkTap& tap);
    bool tapped() const noexcept { return tap_.load(std::memory_order_acquire) != nullptr; }

    // --- recorded state ---
    unsigned long long baud() const;
    unsigned long port() const;
    // What the link is now, for a status display: kept up to date by every change of the link
    // and every exchange, and read without the link lock (never waits for a long command).
    struct LinkReport {
        enum class Mode { Closed, Direct, Bridge, Accessory };
        // Lost: the port's connection ended under the link (a terminal server that went away).
        enum class Reply { Unknown, Answered, None, Lost };
        Mode mode = Mode::Closed;
        std::string port;             // "COM3", or what names an accessory's port
        std::string network;          // the network name of the port ("rfc2217://lab-ts1:2001"), if it has one
        unsigned long long baud = 0;  // the rate the port is open at
        std::string accessory;        // what is on an accessory link ("amplifier")
        std::string unit;             // bridge: "chassis,slot,device"
        Reply reply = Reply::Unknown; // how the last exchange went
        // While connect() searches for the module's rate: the port and the rate being tried
        // (0 when no search runs), and which try of how many it is.
        std::string searchPort;
        unsigned long long searchBaud = 0;
        int searchTry = 0;
        int searchTries = 0;
        // The long operation that holds the link ("upgrade"), empty when none does.
        std::string holder;
    };
    LinkReport linkReport() const;
    bool isOpen() const;
    int calvix() const;
    // The bridge payload; callers that take it hold the link lock from the read that stored it.
    Bytes calvixAea() const;
    void setCalvixAea(Bytes b);
    // The bridge's unit address by field name: "chassis", "slot", "device" (UsageError for another
    // name). Each reads back as it was set and must be a finite number (TypeError, ValueError).
    Value addressField(const std::string& name) const;
    void setAddressField(const std::string& name, Value value);

private:
    void requireOpen() const;
    // The transport that frames take now; call with the link lock held.
    FrameTransport& transport() { return calvix_ ? static_cast<FrameTransport&>(bridge_) : direct_; }
    // Writes one frame and reads its reply (exactly 4 bytes, or a ValueError); holds the link lock.
    Bytes exchangeLocked(const Bytes& frame);
    // Sends a frame and receives its reply, noting for the link report whether one came; call
    // with the link lock held.
    FrameTransport::Reply sendAndReceive(FrameTransport& via, std::string_view frame);
    // Copies the state into the link report; call with the link lock held.
    void publish();
    void noteReply(LinkReport::Reply reply);
    // An operation on the port failed: no reply, or the connection is gone.
    void noteFailure();
    // What a listener is given (itla_tap.cpp); each is called only while one is attached and
    // with the link lock held. The kind of line follows the link's mode.
    LinkTap* tap() const noexcept { return tap_.load(std::memory_order_acquire); }
    LinkKind lineKind() const;
    void tapRequest(LinkTap& tap, std::string_view frame);
    void tapReply(LinkTap& tap, const FrameTransport::Reply* reply);
    void tapText(LinkTap& tap, LinkKind kind, LinkDirection direction, std::string_view text);
    void tapStale(LinkTap& tap, const Bytes& stale);
    class PublishOnExit {
    public:
        explicit PublishOnExit(ITLA& it) : it_(it) {}
        ~PublishOnExit() { it_.publish(); }
        PublishOnExit(const PublishOnExit&) = delete;
        PublishOnExit& operator=(const PublishOnExit&) = delete;

    private:
        ITLA& it_;
    };

    mutable FairLinkLock lock_;
    OutputSink sink_;
    ProgressSink progress_;
    SerialPortOpener opener_;
    std::unique_ptr<SerialPort> link_;
    unsigned long long baud_ = 0;
    unsigned long port_ = 0;
    RegisterPtr register_;
    // The last frames: objects, or only their bytes until someone asks for the object.
    mutable HostBoundPacketPtr packet_;
    mutable ModuleBoundPacketPtr module_packet_;
    std::optional<Bytes> reply_bytes_;
    std::optional<Bytes> module_bytes_;
    bool last_reply_was_filler_ = false;
    LinkTrace trace_;
    LinkTimings timings_;
    int calvix_ = 0;
    DirectTransport direct_;
    BridgeTransport bridge_;
    BridgeAddress address_;
    // For the link report.
    mutable std::mutex report_mutex_;
    LinkReport report_;
    unsigned long long open_baud_ = 0;
    std::string accessory_, accessory_port_;
    LinkReport::Reply reply_ = LinkReport::Reply::Unknown;
    std::string search_port_, search_network_;
    unsigned long long search_baud_ = 0;
    int search_try_ = 0, search_tries_ = 0;
    std::string busy_with_;  // guarded by report_mutex_
    std::atomic<bool> busy_{false};
    std::atomic<LinkTap*> tap_{nullptr};  // written under the link lock
};

}  // namespace valdane
