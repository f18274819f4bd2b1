#include "link/network/network_address.h"

#include <cctype>

#include "base/errors.h"

namespace valdane {

namespace {

constexpr std::string_view kRawScheme = "socket://";
constexpr std::string_view kTelnetScheme = "rfc2217://";

// Each byte goes through unsigned char, so bytes above 0x7F never reach tolower as negative
// values.
std::string lower(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    return out;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    // Only the text side is lowered, so the prefix must already be lower case for a match.
    return text.size() >= prefix.size() && lower(text.substr(0, prefix.size())) == prefix;
}

[[noreturn]] void malformed(std::string_view device, const std::string& why) {
    throw SerialError("Network port " + std::string(device) + ": " + why +
                      ". A network port is named socket://HOST:PORT (raw TCP) or rfc2217://HOST:PORT "
                      "(Telnet with COM Port Control), for example rfc2217://lab-ts1:2001 or socket://[::1]:4001.");
}

bool hostNameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_';
}

bool ipv6Char(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
}

// An IPv6 literal: hexadecimal groups, colons, a dotted IPv4 tail, and a zone after '%'
// ("fe80::1%eth0"). getaddrinfo() judges the rest.
bool plausibleIpv6(std::string_view s) {
    // A literal without any colon is refused, so "[lab]:80" fails here rather than at the name
    // lookup.
    if (s.find(':') == std::string_view::npos) return false;
    const std::size_t zone = s.find('%');
    for (std::size_t i = 0; i < s.size() && i < zone; ++i)
        if (!ipv6Char(s[i])) return false;
    if (zone != std::string_view::npos) {
        // A '%' with nothing after it is an empty zone and is refused.
        if (zone + 1 == s.size()) return false;
        for (std::size_t i = zone + 1; i < s.size(); ++i)
            if (!hostNameChar(s[i])) return false;
    }
    return true;
}

}  // namespace

std::string NetworkAddress::key() const {
    return std::string(kind == Kind::Rfc2217 ? kTelnetScheme : kRawScheme) + lower(host) + ":" + std::to_string(port);
}

bool isNetworkPortName(std::string_view device) {
    return startsWithNoCase(device, kRawScheme) || startsWithNoCase(device, kTelnetScheme);
}

NetworkAddress parseNetworkAddress(std::string_view device) {
    NetworkAddress a;
    a.name = std::string(device);
    std::string_view rest;
    if (startsWithNoCase(device, kRawScheme)) {
        a.kind = NetworkAddress::Kind::RawTcp;
        rest = device.substr(kRawScheme.size());
    } else if (startsWithNoCase(device, kTelnetScheme)) {
        a.kind = NetworkAddress::Kind::Rfc2217;
        rest = device.substr(kTelnetScheme.size());
    } else {
        malformed(device, "this is no network name");
    }

    std::string_view port_text;
    // The bracketed form: the host is whatever lies between '[' and the first ']', and a ':' must
    // follow it directly. "[::1]4001" is therefore refused, as is "[::1]:4001/x" later through the
    // port digits.
    if (!rest.empty() && rest.front() == '[') {
        const std::size_t close = rest.find(']');
        if (close == std::string_view::npos) malformed(device, "the IPv6 address has no closing ']'");
        a.host = std::string(rest.substr(1, close - 1));
        if (!plausibleIpv6(a.host)) malformed(device, "'" + a.host + "' is not an IPv6 address");
        rest = rest.substr(close + 1);
        if (rest.empty() || rest.front() != ':') malformed(device, "the port number is missing after the address");
        port_text = rest.substr(1);
    } else {
        // The last colon splits host from port, so a colon left in the host can only mean an IPv6
        // address written without brackets.
        const std::size_t colon = rest.rfind(':');
        if (colon == std::string_view::npos) malformed(device, "the port number is missing (HOST:PORT)");
        a.host = std::string(rest.substr(0, colon));
        port_text = rest.substr(colon + 1);
        if (a.host.find(':') != std::string::npos)
            malformed(device, "an IPv6 address goes in brackets, as in [::1]:PORT");
        if (a.host.empty()) malformed(device, "the host is missing");
        for (char c : a.host)
            if (!hostNameChar(c)) malformed(device, "'" + a.host + "' is not a host name or address");
    }
    if (a.host.empty()) malformed(device, "the host is missing");
    if (port_text.empty()) malformed(device, "the port number is missing (HOST:PORT)");
    unsigned long port = 0;
    // Digits accumulate only until the value passes 65535, so a long digit string cannot overflow.
    // "70000" stops there and fails the range check, and a non-digit after that point is no longer
    // reported as such.
    for (char c : port_text) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            malformed(device, "'" + std::string(port_text) + "' is not a port number");
        port = port * 10 + static_cast<unsigned long>(c - '0');
        if (port > 65535) break;
    }
    // Zero, including "0000", is refused along with anything above 65535.
    if (port == 0 || port > 65535) malformed(device, "the port number must be 1 to 65535");
    a.port = static_cast<std::uint16_t>(port);
    return a;
}

}  // namespace valdane
