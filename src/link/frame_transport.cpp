/*
 * Gathers raw text already waiting on the port, starting with bytes read ahead past a reply, and
 * renders discarded bytes as hexadecimal for the trace.
 */
#include "link/frame_transport.h"

#include <chrono>
#include <cstdio>

namespace valdane {

Bytes FrameTransport::readText(SerialPort& port, std::size_t byte_count) {
    const auto start = std::chrono::steady_clock::now();
    Bytes gathered = std::move(read_ahead_);
    read_ahead_.clear();
    while (gathered.size() < byte_count && std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
        const std::size_t waiting = port.bytesWaiting();
        // Stops as soon as nothing is waiting, so it never waits for more bytes; the result may
        // also be longer than byte_count.
        if (waiting == 0) break;
        gathered += port.read(waiting);
    }
    return gathered;
}

std::string FrameTransport::describeStale(const Bytes& bytes) const {
    std::string text;
    for (unsigned char b : bytes) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%s%02X", text.empty() ? "" : " ", b);
        text += hex;
    }
    return text;
}

}  // namespace valdane
