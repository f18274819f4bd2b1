#pragma once
// Serial ports on a terminal server, named by network names (network_address.h): the link opens
// them through openSerialPort like a local device. "socket://" is a raw TCP connection (the line's
// rate is the server's to set); "rfc2217://" negotiates Telnet COM Port Control and sets the rate
// and 8N1 on the remote line, waiting for the server to confirm them.
#include <chrono>
#include <memory>
#include <string>

#include "link/serial_port.h"

namespace valdane {

// How long opening a network port may take in all: the name lookup, the TCP connection and, for
// RFC 2217, the server's confirmation of the line settings.
inline constexpr std::chrono::milliseconds kNetworkOpenLimit{3000};

// Opens the network port `name` at `baud` with the given read time-out. SerialError saying why when
// it cannot (a malformed name, a rate that is not standard, nothing listening, no answer within
// kNetworkOpenLimit, a server without COM Port Control); WaitCancelled when the calling thread's
// cancel token ends the wait.
std::unique_ptr<SerialPort> openNetworkPort(const std::string& name, unsigned baud,
                                            std::chrono::milliseconds read_timeout);

// Whether a port of this process has the same endpoint (scheme, host and port) open now.
bool networkPortOpenHere(const std::string& name);

}  // namespace valdane
