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
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    Bytes line;
    // One byte at a time: what follows the ";" belongs to the next reply and stays on the line.
    while (line.find(';') == Bytes::npos && std::chrono::steady_clock::now() < deadline) line += port.read(1);
    return line;
}

FrameTransport::Reply BridgeTransport::receive(SerialPort& port, std::size_t) {
    const Bytes line = readLine(port);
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
    if (reply.long_form) payload_ = std::move(reply.payload);
    return std::move(reply.frame);
}

Bytes BridgeTransport::discardStale(SerialPort& port) {
    Bytes stale = port.takeWaiting(kStaleLimit);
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
