/*
 * Packs and unpacks the 4-byte register frames. frameValue and frameBytes map the bytes to a
 * 32-bit value, most significant byte first. The encoders build that value from fields and stamp
 * the BIP-4 nibble into byte 0 through withChecksum. The decoders split the value again and never
 * reject a frame.
 */
#include "link/frame_codec.h"

namespace valdane {

namespace {

// Bounds-checked, so a view shorter than the index throws std::out_of_range.
std::uint8_t at(std::string_view b, std::size_t i) { return static_cast<std::uint8_t>(b.at(i)); }

}  // namespace

unsigned bip4(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3) {
    // XOR of all four bytes with the checksum nibble masked off, then folded to one nibble: for 00
    // 31 00 00, x = 0x31 and the result is 3 ^ 1 = 2.
    const unsigned x = (b0 & 0x0Fu) ^ b1 ^ b2 ^ b3;
    return (x >> 4) ^ (x & 0x0Fu);
}

unsigned bip4(std::string_view b) { return bip4(at(b, 0), at(b, 1), at(b, 2), at(b, 3)); }

std::uint32_t frameValue(std::string_view b) {
    return std::uint32_t{at(b, 0)} << 24 | std::uint32_t{at(b, 1)} << 16 | std::uint32_t{at(b, 2)} << 8 | at(b, 3);
}

Bytes frameBytes(std::uint32_t v) {
    return Bytes{static_cast<char>(v >> 24), static_cast<char>((v >> 16) & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                 static_cast<char>(v & 0xFF)};
}

Bytes withChecksum(Bytes b) {
    // Since bip4 ignores the old high nibble, stamping an already stamped frame changes nothing.
    b.at(0) = static_cast<char>((at(b, 0) & 0x0F) | bip4(b) << 4);
    return b;
}

// Example: address 0x01, data 0, read gives 00 01 00 00, whose BIP-4 is 1, so the bytes sent are
// 10 01 00 00.
Bytes encodeRequest(unsigned address, unsigned data, bool write, bool last_response) {
    const std::uint32_t v = (last_response ? 0x08000000u : 0u) | (write ? 0x01000000u : 0u) | (address & 0xFFu) << 16 |
                            (data & 0xFFFFu);
    return withChecksum(frameBytes(v));
}

RequestFrame decodeRequest(std::string_view b) {
    const std::uint32_t v = frameValue(b);
    return {(v >> 24 & 0x01) != 0, (v >> 27 & 0x01) != 0, v >> 16 & 0xFF, v & 0xFFFF, v >> 28};
}

Bytes encodeReply(bool communication_error, ReplyStatus status, unsigned address, unsigned data) {
    const std::uint32_t v = (communication_error ? 0x08000000u : 0u) | std::uint32_t{static_cast<std::uint8_t>(status)} << 24 |
                            (address & 0xFFu) << 16 | (data & 0xFFFFu);
    return withChecksum(frameBytes(v));
}

ReplyFrame decodeReply(std::string_view b) {
    const std::uint32_t v = frameValue(b);
    ReplyFrame r;
    r.checksum = v >> 28;
    r.computed_checksum = bip4(b);
    r.communication_error = (v >> 27 & 0x01) != 0;
    r.response = (v >> 26 & 0x01) != 0;
    r.status = static_cast<ReplyStatus>(v >> 24 & 0x03);
    r.address = v >> 16 & 0xFF;
    r.data = v & 0xFFFF;
    return r;
}

const char* statusSymbol(ReplyStatus status) {
    static const char* const kSymbols[] = {"OK", "XE", "AEA", "CP"};
    return kSymbols[static_cast<unsigned>(status) & 0x03];
}

}  // namespace valdane
