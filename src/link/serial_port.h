#pragma once
// The serial port as the link sees it, and the name rules for COM ports on POSIX.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "register_model/bit_field.h"

namespace valdane {

class SerialPort {
public:
    virtual ~SerialPort() = default;
    // Writes all bytes (no write time-out); returns the number written. SerialError on failure.
    virtual std::size_t write(std::string_view bytes) = 0;
    // Returns as soon as max_bytes have arrived, else when the read time-out has passed, with what
    // arrived (possibly nothing). Waits with poll(). SerialError when the device fails.
    virtual Bytes read(std::size_t max_bytes) = 0;
    // Bytes waiting in the receive queue (FIONREAD). SerialError when the device fails.
    virtual std::size_t bytesWaiting() = 0;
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

// COM port n -> the device path in VALDANE_COM<n> when set, else /dev/ttyS<n-1>.
std::string comPortDevice(unsigned long n);

// The factory the link uses to open ports; tests may replace it.
using SerialPortOpener = std::function<std::unique_ptr<SerialPort>(const std::string& device, unsigned baud,
                                                                   std::chrono::milliseconds read_timeout)>;

}  // namespace valdane
