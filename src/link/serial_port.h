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

namespace valdane {

class SerialPort {
public:
    virtual ~SerialPort() = default;
    // Writes all bytes; returns the number written. SerialError on failure, and when the device
    // takes no more data for longer than the bytes need on the line (see writeTimeLimit).
    virtual std::size_t write(std::string_view bytes) = 0;
    // Returns as soon as max_bytes have arrived, else when the read time-out has passed, with what
    // arrived (possibly nothing). Waits with poll(). SerialError when the device fails.
    virtual Bytes read(std::size_t max_bytes) = 0;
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
// time-out. Throws SerialError with the device path and the reason when it cannot.
std::unique_ptr<SerialPort> openSerialPort(const std::string& device, unsigned baud,
                                           std::chrono::milliseconds read_timeout = std::chrono::milliseconds(250));

// The longest a write of byte_count bytes may take at a baud rate: the time the bytes need on the
// line at 8N1 (10 bits each), half as much again, and half a second.
std::chrono::milliseconds writeTimeLimit(std::size_t byte_count, unsigned baud);

// COM port n -> the device path in VALDANE_COM<n> when set, else /dev/ttyS<n-1>.
std::string comPortDevice(unsigned long n);

// The factory the link uses to open ports; tests may replace it.
using SerialPortOpener = std::function<std::unique_ptr<SerialPort>(const std::string& device, unsigned baud,
                                                                   std::chrono::milliseconds read_timeout)>;

}  // namespace valdane
