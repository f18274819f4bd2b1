#pragma once
// The serial port as the link sees it, and the name rules for COM ports on POSIX.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "link/port_names.h"

namespace valdane {

class SerialPort {
public:
    virtual ~SerialPort() = default;
    // Writes all bytes; returns the number written. SerialError on failure, and when the device
    // takes no more data for the stall limit (see writeStallLimit), however long the write.
    virtual std::size_t write(std::string_view bytes) = 0;
    // Returns as soon as max_bytes have arrived, else when the read time-out has passed, with what
    // arrived (possibly nothing). Waits with poll(). SerialError when the device fails.
    virtual Bytes read(std::size_t max_bytes) = 0;
    // Waits at most `wait` for input, then returns what has arrived (at most max_bytes) without
    // waiting for more: nothing when the time passed without any byte.
    virtual Bytes readSome(std::size_t max_bytes, std::chrono::milliseconds wait) = 0;
    // Bytes waiting in the receive queue (FIONREAD). SerialError when the device fails.
    virtual std::size_t bytesWaiting() = 0;
    // Takes the bytes already received (at most max_bytes) without waiting for more; none when
    // nothing is waiting.
    virtual Bytes takeWaiting(std::size_t max_bytes) {
        const std::size_t waiting = bytesWaiting();
        return waiting == 0 ? Bytes() : read(std::min(waiting, max_bytes));
    }
    // Closes the device; further calls fail with SerialError. Never throws.
    virtual void close() noexcept = 0;
    virtual bool isOpen() const = 0;
    virtual unsigned baud() const = 0;
    virtual const std::string& device() const = 0;
};

// Opens a device in raw mode, 8N1, no flow control, at a standard baud rate, with the given read
// time-out. Throws SerialError with the device path and the reason when it cannot. A network name
// ("socket://HOST:PORT", "rfc2217://HOST:PORT") opens a port on a terminal server instead
// (link/network/network_ports.h).
std::unique_ptr<SerialPort> openSerialPort(const std::string& device, unsigned baud,
                                           std::chrono::milliseconds read_timeout = std::chrono::milliseconds(250));

// Whether a port of this process (a command object's link, a scan's probe) has the device open
// now, under this name or another one for the same device. Another exchange on such a device
// would take the replies meant for the one that holds it.
bool serialDeviceOpenHere(const std::string& device);

// How long a write waits while the device takes no byte at all before it gives up: a second, plus
// the line time of a few characters on a slow line. A long write that keeps moving never ends by it.
std::chrono::milliseconds writeStallLimit(unsigned baud);

// The factory the link uses to open ports; tests may replace it.
using SerialPortOpener = std::function<std::unique_ptr<SerialPort>(const std::string& device, unsigned baud,
                                                                   std::chrono::milliseconds read_timeout)>;

}  // namespace valdane
