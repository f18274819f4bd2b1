#include "link/frame_transport.h"

#include <chrono>

namespace valdane {

Bytes FrameTransport::readText(SerialPort& port, std::size_t byte_count) {
    const auto start = std::chrono::steady_clock::now();
    Bytes gathered;
    while (gathered.size() < byte_count && std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
        const std::size_t waiting = port.bytesWaiting();
        if (waiting == 0) break;
        gathered += port.read(waiting);
    }
    return gathered;
}

}  // namespace valdane
