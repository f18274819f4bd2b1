#include "link/direct_transport.h"

#include "base/errors.h"

namespace valdane {

FrameTransport::Reply DirectTransport::receive(SerialPort& port, std::size_t byte_count) {
    Bytes gathered;
    for (int attempt = 0; attempt < read_attempts_; ++attempt) {
        // Every attempt asks for the full count, so a short first attempt can make the result longer.
        gathered += port.read(byte_count);
        if (gathered.size() >= byte_count) return {std::move(gathered), false};
    }
    if (byte_count < 65535 && print_) print_(kNoData);
    return {Bytes(4, '\0'), true};
}

void DirectTransport::reset(SerialPort& port) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        try {
            receive(port, 4);
            return;
        } catch (const SerialError&) {
            throw;
        } catch (const std::exception&) {
            port.write(std::string_view("0", 1));
        }
    }
}

void DirectTransport::flush(SerialPort& port) noexcept {
    try {
        receive(port, 65535);
    } catch (...) {
        // Flushing is best effort: a failing port has nothing to discard.
    }
}

}  // namespace valdane
