#pragma once
// Network names of serial ports, as VALDANE_COM<n> may hold them instead of a device path:
// "socket://HOST:PORT", raw TCP to a terminal server's port, and "rfc2217://HOST:PORT", Telnet with
// COM Port Control (RFC 2217), over which the link sets the remote line's rate and 8N1 itself.
#include <cstdint>
#include <string>
#include <string_view>

namespace valdane {

struct NetworkAddress {
    enum class Kind { RawTcp, Rfc2217 };
    Kind kind = Kind::RawTcp;
    std::string host;         // a host name or an address, IPv6 without its brackets
    std::uint16_t port = 0;   // 1 to 65535
    std::string name;         // the name as given ("rfc2217://lab-ts1:2001"), for messages and displays

    // One text per endpoint: the scheme and the host in lower case, and the port.
    std::string key() const;
};

// Whether a port name is a network name: it begins with "socket://" or "rfc2217://" (in any case).
bool isNetworkPortName(std::string_view device);

// The parts of a network name. SerialError naming what is wrong and how such a name looks when it
// is no network name or is malformed (no port, a port out of range, an IPv6 address without
// brackets, anything after the port).
NetworkAddress parseNetworkAddress(std::string_view device);

}  // namespace valdane
