#pragma once
// Debug tracing of the link: which frames and registers are printed, chosen by a bit mask.
#include <functional>
#include <optional>
#include <string>

namespace valdane {

namespace debug_bits {
inline constexpr unsigned kNone = 0;
inline constexpr unsigned kModuleBoundRegister = 1;
inline constexpr unsigned kHostBoundRegister = 2;
inline constexpr unsigned kRegister = 3;
inline constexpr unsigned kModuleBoundPacket = 4;
inline constexpr unsigned kHostBoundPacket = 8;
inline constexpr unsigned kPacket = 12;
inline constexpr unsigned kFunction = 16;
inline constexpr unsigned kPacketString = 32;
}  // namespace debug_bits

class LinkTrace {
public:
    using Printer = std::function<void(const std::string&)>;
    explicit LinkTrace(Printer print) : print_(std::move(print)) {}

    // Sets the mask when one is given (ValueError outside 0..2^32-1); returns the mask now in force.
    unsigned level(std::optional<long long> level);
    bool on(unsigned bits) const { return (level_ & bits) != 0; }

    // A register of a transaction: mode is "READ" or "WRITE", text the register's text.
    void moduleBoundRegister(const char* mode, const std::string& text) const;
    void hostBoundRegister(const char* mode, const std::string& text) const;
    // A frame: display is its table, text its hex line. They are asked for only when printed.
    void moduleBoundPacket(const std::function<std::string()>& display, const std::function<std::string()>& text) const;
    void hostBoundPacket(const std::function<std::string()>& display, const std::function<std::string()>& text) const;
    // Bytes dropped before a request; printed when any frame tracing is on.
    void staleBytes(std::size_t count, const std::string& described) const;

private:
    Printer print_;
    unsigned level_ = 0;
};

}  // namespace valdane
