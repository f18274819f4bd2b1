/*
 * Carries 4-byte frames over the chassis controller's text line: send decodes the request frame
 * and writes its frame line, receive reads one ";"-ended line through readLine and turns it into
 * frame bytes with parse, which keeps any long-form payload. Bytes after a ";" wait in read_ahead_
 * for the next readLine.
 */
#include "link/bridge_transport.h"

#include "base/errors.h"
#include "link/frame_codec.h"

namespace valdane {

std::size_t BridgeTransport::send(SerialPort& port, std::string_view frame) {
    if (frame.size() != kFrameSize)
        throw ValueError("A frame needs exactly 4 bytes, got " + std::to_string(frame.size()) + ".");
    const RequestFrame request = decodeRequest(frame);
    return port.write(frameLine(request.address, request.data, request.write));
}

Bytes BridgeTransport::readLine(SerialPort& port, std::chrono::milliseconds timeout) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + timeout;
    Bytes line = std::move(read_ahead_);
    // The moved-from string is cleared so that read_ahead_ is empty when this read runs out of
    // time before any ";".
    read_ahead_.clear();
    std::size_t searched = 0;
    for (;;) {
        if (const std::size_t end = line.find(';', searched); end != Bytes::npos) {
            read_ahead_ = line.substr(end + 1);
            line.resize(end + 1);
            return line;
        }
        // The next search starts at the new bytes only.
        searched = line.size();
        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero()) return line;
        // Rounding the remaining time up means a remainder under 1 ms still waits 1 ms rather than
        // 0.
        line += port.readSome(kBlock, std::chrono::ceil<std::chrono::milliseconds>(left));
    }
}

FrameTransport::Reply BridgeTransport::receive(SerialPort& port, std::size_t) {
    // Stored before any check, so takeLastLine also hands out a line that then fails.
    last_line_ = readLine(port, line_timeout_);
    const Bytes& line = last_line_;
    if (line.find(';') == Bytes::npos) {
        // Line ends left over from the previous reply are not the start of a reply.
        const bool nothing = line.find_first_not_of("\r\n") == Bytes::npos;
        throw UsageError(nothing ? std::string("No reply line from the chassis controller within 1 s.")
                                      : "No complete reply line from the chassis controller within 1 s; received " +
                                            quotedLine(line) + ".");
    }
    return {parse(line), false};
}

Bytes BridgeTransport::parse(std::string_view text) {
    BridgeReply reply = parseBridgeReply(text);
    // A short-form line leaves the earlier payload in place.
    if (reply.long_form) payload_ = std::move(reply.payload);
    return std::move(reply.frame);
}

Bytes BridgeTransport::discardStale(SerialPort& port) {
    Bytes stale = FrameTransport::discardStale(port);
    // Stale text made only of line ends comes back empty, so nothing is reported for it.
    if (stale.find_first_not_of("\r\n") == Bytes::npos) stale.clear();
    return stale;
}

void BridgeTransport::reset(SerialPort&) { throw UsageError("Command not valid for Calvix"); }

void BridgeTransport::flush(SerialPort& port) noexcept {
    try {
        receive(port, 0);
    } catch (...) {
        // A missing or malformed line is simply dropped.
    }
}

}  // namespace valdane
