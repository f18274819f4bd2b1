#pragma once
// The one place that knows the layout of the two 4-byte register frames on the line: a request
// (host to module) and a reply (module to host), most significant byte first, with the BIP-4
// checksum in the high nibble of byte 0.
//
//   request: byte 0 = CHECKSUM(7-4) LAST_RESPONSE(3) -(2-1) MODE(0), byte 1 = REGISTER, bytes 2-3 = DATA
//   reply:   byte 0 = CHECKSUM(7-4) CE(3) RESPONSE(2) STATUS(1-0),   byte 1 = REGISTER, bytes 2-3 = DATA
#include <cstdint>
#include <string>
#include <string_view>

#include "base/bytes.h"

namespace valdane {

inline constexpr std::size_t kFrameSize = 4;

// BIP-4 over four frame bytes; the high nibble of byte 0 (the checksum itself) is left out.
unsigned bip4(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3);
// The same over the first four bytes of a frame (std::out_of_range when there are fewer).
unsigned bip4(std::string_view four_bytes);

// A frame's 32-bit value <-> its four bytes on the line.
std::uint32_t frameValue(std::string_view four_bytes);
Bytes frameBytes(std::uint32_t value);

// The bytes with the checksum nibble of byte 0 replaced by their BIP-4.
Bytes withChecksum(Bytes four_bytes);

struct RequestFrame {
    bool write = false;
    bool last_response = false;
    unsigned address = 0;  // 0..255
    unsigned data = 0;     // 0..65535
    unsigned checksum = 0;  // as carried (decode only)
};

// The request frame's bytes, with its checksum.
Bytes encodeRequest(unsigned address, unsigned data, bool write, bool last_response = false);
RequestFrame decodeRequest(std::string_view four_bytes);

enum class ReplyStatus : std::uint8_t { OK = 0, XE = 1, AEA = 2, CP = 3 };

struct ReplyFrame {
    unsigned checksum = 0;           // as carried
    unsigned computed_checksum = 0;  // BIP-4 of the bytes
    bool communication_error = false;
    bool response = false;
    ReplyStatus status = ReplyStatus::OK;
    unsigned address = 0;
    unsigned data = 0;

    bool checksumMatches() const { return checksum == computed_checksum; }
};

// A reply frame's bytes with its checksum (RESPONSE clear).
Bytes encodeReply(bool communication_error, ReplyStatus status, unsigned address, unsigned data);
ReplyFrame decodeReply(std::string_view four_bytes);

// "OK", "XE", "AEA" or "CP".
const char* statusSymbol(ReplyStatus status);

}  // namespace valdane
