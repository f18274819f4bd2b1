#pragma once
// What the two network ports share: a TCP connection, the line bytes received and not yet read,
// and the SerialPort operations over them. A port's own protocol turns the server's bytes into line
// bytes (absorb) and line bytes into what goes to the server (encode). When the server ends the
// connection the port closes, and every later operation fails with the same message.
#include <chrono>
#include <string>
#include <string_view>

#include "base/errors.h"
#include "link/network/network_address.h"
#include "link/network/tcp_connection.h"
#include "link/serial_port.h"

namespace valdane {

// The server ended the connection (or it failed): the port is closed for good.
struct NetworkPortLost : SerialError {
    using SerialError::SerialError;
};

class NetworkSerialPort : public SerialPort {
public:
    using Clock = TcpConnection::Clock;

    ~NetworkSerialPort() override;
    NetworkSerialPort(const NetworkSerialPort&) = delete;
    NetworkSerialPort& operator=(const NetworkSerialPort&) = delete;

    std::size_t write(std::string_view bytes) override;
    Bytes read(std::size_t max_bytes) override;
    Bytes readSome(std::size_t max_bytes, std::chrono::milliseconds wait) override;
    std::size_t bytesWaiting() override;
    Bytes takeWaiting(std::size_t max_bytes) override;
    void close() noexcept override;
    bool isOpen() const override { return connection_.isOpen(); }
    unsigned baud() const override { return baud_; }
    const std::string& device() const override { return address_.name; }

protected:
    NetworkSerialPort(const NetworkAddress& address, unsigned baud, std::chrono::milliseconds read_timeout,
                      Clock::time_point deadline);

    // The server's bytes, as they came: the line bytes among them go to data_.
    virtual void absorb(std::string_view bytes) = 0;
    // Line bytes as they go to the server.
    virtual std::string encode(std::string_view bytes) const = 0;

    // Waits until `deadline` for bytes from the server and takes what has come. NetworkPortLost
    // when the connection has ended.
    void pump(Clock::time_point deadline);
    // Sends bytes of the port's protocol as they are.
    void sendRaw(std::string_view bytes);
    [[noreturn]] void fail(const std::string& what) const { connection_.fail(what); }

    const NetworkAddress address_;
    Bytes data_;  // line bytes received and not yet read

private:
    void requireOpen() const;
    // The connection has ended: closes the port and fails, now and at every later use.
    [[noreturn]] void lose(const std::string& why);
    void noteData(std::size_t from);

    unsigned baud_;
    std::chrono::milliseconds read_timeout_;
    TcpConnection connection_;
    bool listed_ = false;  // among the endpoints open here
    std::string lost_;     // why the connection ended, once it has
    std::string recent_;   // the last line bytes received, for the message when the server hangs up
};

// The RFC 2217 port (rfc2217_port.cpp): connects, negotiates and sets the line within `deadline`.
std::unique_ptr<SerialPort> openRfc2217Port(const NetworkAddress& address, unsigned baud,
                                            std::chrono::milliseconds read_timeout,
                                            NetworkSerialPort::Clock::time_point deadline);

}  // namespace valdane
