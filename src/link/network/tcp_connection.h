#pragma once
// One TCP connection to a terminal server, as the network ports use it: connecting (the name
// resolved and every address tried) within a deadline, TCP_NODELAY so that each frame leaves at
// once, and waits that end by their time-out or by the calling thread's cancel token
// (WaitCancelled), as the waits on a local line do. Failures are SerialErrors that begin with
// "Network port <name>:".
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "link/network/network_address.h"

namespace valdane {

class TcpConnection {
public:
    using Clock = std::chrono::steady_clock;

    // Connects to the address, trying each address the host name has in turn, until `deadline`.
    TcpConnection(const NetworkAddress& address, Clock::time_point deadline);
    ~TcpConnection();
    TcpConnection(const TcpConnection&) = delete;
    TcpConnection& operator=(const TcpConnection&) = delete;

    // What one look at the socket found.
    enum class Received { Data, Nothing, Closed };
    // Appends what has arrived, at most max_bytes, without waiting. Closed: the server ended the
    // connection (nothing was appended). SerialError when the connection failed (reset); the
    // connection is closed then.
    Received receive(Bytes& out, std::size_t max_bytes);
    // Waits until something can be received or `deadline` passed; true when something can.
    bool waitReadable(Clock::time_point deadline);
    // Sends every byte. While the connection takes nothing for `stall`, gives up with a
    // SerialError saying how far it got (the connection stays open); a send that keeps moving
    // never ends by it. SerialError, with the connection closed, when the server has gone.
    void send(std::string_view bytes, std::chrono::milliseconds stall);

    void close() noexcept;
    bool isOpen() const { return fd_ >= 0; }
    const std::string& name() const { return name_; }

    // "Network port <name>: <what>."
    [[noreturn]] void fail(const std::string& what) const;

private:
    // poll() on the socket and the cancel token; the socket's revents, 0 on time-out.
    short waitFor(short events, Clock::time_point deadline);

    std::string name_;
    int fd_ = -1;
    bool unacknowledged_ = false;  // bytes came in since the last bytes went out
};

}  // namespace valdane
