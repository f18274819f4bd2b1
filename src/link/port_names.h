#pragma once
// Port naming: a COM port given as a number or a text such as "COM3", and the device path it names.
#include <optional>
#include <string>
#include <variant>

namespace valdane {

// A COM port given as a number or as a text such as "COM3".
using PortDesignation = std::variant<long long, std::string>;

// The port number a designation names ("3", "COM3", "com3", 3), or nullopt when it is not valid.
// ValueError for a negative number.
std::optional<unsigned long> parsePortDesignation(const PortDesignation& port);

// COM port n -> the device path in VALDANE_COM<n> when set, else /dev/ttyS<n-1>.
std::string comPortDevice(unsigned long n);

}  // namespace valdane
