#pragma once
// How register frames travel over the open serial port: the exchange of one frame and the raw port
// operations whose behaviour depends on it. Two transports exist: the direct one (the 4 frame
// bytes themselves) and the chassis bridge (a text line out, a text line back). The command object
// holds the link lock around every call, keeps the traces and the last frames, and chooses the
// transport; a transport keeps only what its own protocol needs.
#include <cstddef>
#include <string>
#include <string_view>

#include "link/serial_port.h"

namespace valdane {

class FrameTransport {
public:
    // One reply as the transport delivers it: normally the 4 reply frame bytes. `filler` is set when
    // no reply came and four zero bytes stand in for it (the direct read's fall-back).
    struct Reply {
        Bytes bytes;
        bool filler = false;
    };

    virtual ~FrameTransport() = default;

    // Sends a request frame given as its 4 bytes (mode in bit 0 of byte 0, register, data; see the
    // frame codec); returns the number of bytes put on the line.
    virtual std::size_t send(SerialPort& port, std::string_view frame) = 0;
    // Reads one reply. `byte_count` is what a direct read gathers; the bridge reads one line.
    virtual Reply receive(SerialPort& port, std::size_t byte_count) = 0;
    // Brings the receive side back into step with the unit, or refuses where that means nothing.
    virtual void reset(SerialPort& port) = 0;
    // Reads and drops what is waiting to be received; failures are ignored.
    virtual void flush(SerialPort& port) noexcept = 0;

    // Takes, without waiting, what arrived after the last reply was complete: a stray byte, a reply
    // that came too late or twice. Called just before a request goes out, since such bytes answer
    // nothing still to be sent and would otherwise be read as the start of its reply.
    virtual Bytes discardStale(SerialPort& port) {
        Bytes stale = std::move(read_ahead_);
        read_ahead_.clear();
        stale += port.takeWaiting(kStaleLimit);
        return stale;
    }
    // Forgets bytes read ahead from a port that is being closed or replaced.
    void forget() { read_ahead_.clear(); }
    // How discarded bytes read in the packet trace (hexadecimal bytes).
    virtual std::string describeStale(const Bytes& bytes) const;

    static constexpr std::size_t kStaleLimit = 65536;

    // Raw text on the port, the same for every transport (the bridge's "quiet" lines go this way).
    std::size_t writeText(SerialPort& port, std::string_view bytes) { return port.write(bytes); }
    // Takes only bytes already waiting, at least `byte_count` of them if they are there, for at most 5 s.
    Bytes readText(SerialPort& port, std::size_t byte_count);

protected:
    // Bytes taken from the port past the end of a reply: they are still "on the line", ahead of
    // anything the port holds, for the next read, the stale discard and the raw text reads.
    Bytes read_ahead_;
};

}  // namespace valdane
