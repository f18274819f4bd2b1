#pragma once
// Talks to a virtual module through the real POSIX serial port, one raw frame at a time.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "link/frame_codec.h"
#include "link/serial_port.h"
#include "sim/virtual_module.h"

namespace valdane::testing {

// Reads wait long: every expected reply arrives well before, and a read returns as soon as it has
// the bytes asked for. Tests never wait for a reply that is not coming.
inline constexpr std::chrono::milliseconds kPatientRead{10000};

struct Reply {
    Bytes raw;
    bool ce = false;
    unsigned status = 0;
    unsigned address = 0;
    unsigned data = 0;
    bool checksum_ok = false;
};

inline Reply decode(const Bytes& raw) {
    Reply r;
    r.raw = raw;
    if (raw.size() != kFrameSize) return r;
    const ReplyFrame f = decodeReply(raw);
    r.ce = f.communication_error;
    r.status = static_cast<unsigned>(f.status);
    r.address = f.address;
    r.data = f.data;
    r.checksum_ok = f.checksumMatches();
    return r;
}

inline Bytes requestFrame(bool write, std::uint8_t address, std::uint16_t data) {
    return encodeRequest(address, data, write);
}

class SimLink {
public:
    explicit SimLink(sim::Options options = {}) : module_(std::move(options)) { open(module_.baud()); }

    sim::VirtualModule& module() { return module_; }
    SerialPort& port() { return *port_; }

    void open(unsigned baud) {
        port_.reset();
        port_ = openSerialPort(module_.devicePath(), baud, kPatientRead);
    }

    void send(const Bytes& bytes) { port_->write(bytes); }
    Bytes receive(std::size_t n) { return port_->read(n); }

    Reply transact(bool write, std::uint8_t address, std::uint16_t data = 0) {
        send(requestFrame(write, address, data));
        return decode(receive(4));
    }
    Reply read(std::uint8_t address) { return transact(false, address); }
    Reply write(std::uint8_t address, std::uint16_t data) { return transact(true, address, data); }

private:
    sim::VirtualModule module_;
    std::unique_ptr<SerialPort> port_;
};

}  // namespace valdane::testing
