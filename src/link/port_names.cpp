#include "link/port_names.h"

#include <cctype>
#include <cstdlib>
#include <string_view>

#include "base/errors.h"

namespace valdane {

namespace {

bool allDigits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// Parses a digits-only text; nullopt when it does not fit an unsigned long.
std::optional<unsigned long> digitsValue(std::string_view s) {
    unsigned long v = 0;
    for (char c : s) {
        unsigned d = static_cast<unsigned>(c - '0');
        if (v > (~0UL - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    return v;
}

}  // namespace

std::optional<unsigned long> parsePortDesignation(const PortDesignation& port) {
    if (const long long* n = std::get_if<long long>(&port)) {
        if (*n < 0) throw ValueError("A port number cannot be negative: give 1 for COM1.");
        return static_cast<unsigned long>(*n);
    }
    const std::string& text = std::get<std::string>(port);
    if (allDigits(text)) return digitsValue(text);
    std::string upper;
    for (char c : text) upper.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    std::size_t at = upper.find("COM");
    if (at == std::string::npos) return std::nullopt;
    std::string_view rest = std::string_view(text).substr(at + 3);
    if (!allDigits(rest)) return std::nullopt;
    return digitsValue(rest);
}

// COM port n: VALDANE_COM<n> when set and not empty, else /dev/ttyS<n-1> (COM1 is /dev/ttyS0).
// There is no COM0 on the desktop system, so without VALDANE_COM0 port 0 maps to the empty path,
// which openSerialPort refuses with a message saying so (rather than aliasing COM1's device).
std::string comPortDevice(unsigned long n) {
    const std::string name = "VALDANE_COM" + std::to_string(n);
    if (const char* path = std::getenv(name.c_str()); path != nullptr && *path != '\0') return path;
    if (n == 0) return {};
    return "/dev/ttyS" + std::to_string(n - 1);
}

}  // namespace valdane
