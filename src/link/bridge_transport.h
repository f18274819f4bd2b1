#pragma once
// Frames through a chassis controller: each request goes out as a "byp" frame line to the unit
// named by chassis, slot and device; each reply comes back as one text line ended by ";". A long
// reply line carries an extended-address value inline: its bytes are kept as the bridge payload
// until the extended-address reads take them.
#include <chrono>
#include <string>
#include <utility>

#include "link/bridge_line.h"
#include "link/frame_transport.h"
#include "link/link_timings.h"

namespace valdane {

class BridgeTransport final : public FrameTransport {
public:
    // The most one read of a reply line takes from the port.
    static constexpr std::size_t kBlock = 256;

    // The unit address as the frame line carries it, "chassis,slot,device" (e.g. "1,3,1").
    void setUnit(std::string unit) { unit_ = std::move(unit); }
    const std::string& unit() const { return unit_; }

    // The frame line for a request.
    std::string frameLine(unsigned address, unsigned data, bool write) const {
        return bridgeFrameLine(unit_, address, data, write);
    }

    // Writes the frame line of the request frame held in the 4 bytes (ValueError for another size).
    std::size_t send(SerialPort& port, std::string_view frame) override;
    // Reads one reply line and returns its 4 frame bytes; a long line stores its payload. A line
    // that is cut off, empty or malformed is a UsageError quoting what arrived; nothing is stored.
    Reply receive(SerialPort& port, std::size_t byte_count) override;
    // Refused: the controller owns the line ("Command not valid for Calvix").
    void reset(SerialPort& port) override;
    // Reads and drops one reply line (a long one still stores its payload).
    void flush(SerialPort& port) noexcept override;
    // Takes what is waiting; the line ends that follow a reply's ";" are dropped without a word.
    Bytes discardStale(SerialPort& port) override;
    // Discarded text as a quoted line.
    std::string describeStale(const Bytes& bytes) const override { return quotedLine(bytes); }

    // Parses a reply text as a reply line read from the port would be; a long line stores its payload.
    Bytes parse(std::string_view text);

    // Bytes up to and including the first ";", or what arrived before `timeout` ran out. The line is
    // read in blocks; what came after its ";" stays read ahead, for the next read or the stale
    // discard before the next request, as if it were still waiting at the port.
    Bytes readLine(SerialPort& port, std::chrono::milliseconds timeout);
    // How long receive() waits for a reply line.
    void setLineTimeout(std::chrono::milliseconds timeout) { line_timeout_ = timeout; }
    std::chrono::milliseconds lineTimeout() const { return line_timeout_; }

    // The last line that receive() read, whole or cut off, handed out once (for a recording).
    Bytes takeLastLine() { return std::exchange(last_line_, Bytes()); }

    const Bytes& payload() const { return payload_; }
    void setPayload(Bytes payload) { payload_ = std::move(payload); }

private:
    std::string unit_ = "1,1,1";
    Bytes payload_;
    Bytes last_line_;
    std::chrono::milliseconds line_timeout_{LinkTimings{}.bridge_line_timeout};
};

}  // namespace valdane
