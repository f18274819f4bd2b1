/*
 * Serialises pcapng blocks by appending them to a caller's string in the machine's byte order.
 * Each public function opens a block with begin, which writes the type and a zero length
 * placeholder. It then appends the fixed body and options, each padded to four bytes, and closes
 * the options with a zero code word. Finally, finish patches the total length into the header and
 * repeats it as the trailer. Interfaces are referred to by the order in which their description
 * blocks were appended after the section header.
 */
#include "tools/pcapng_blocks.h"

#include <cstring>

namespace valdane::pcapng {

namespace {

constexpr std::uint32_t kSectionHeader = 0x0A0D0D0A;
constexpr std::uint32_t kInterfaceDescription = 0x00000001;
constexpr std::uint32_t kEnhancedPacket = 0x00000006;
constexpr std::uint32_t kByteOrderMagic = 0x1A2B3C4D;
constexpr std::uint16_t kOptEnd = 0, kOptComment = 1;
constexpr std::uint16_t kShbUserAppl = 4;
constexpr std::uint16_t kIfName = 2, kIfDescription = 3, kIfTsResol = 9;
constexpr std::uint16_t kEpbFlags = 2;

// Copies the value's bytes as they lie in memory, so multi-byte fields come out in host order,
// which the byte-order magic of the section header lets readers detect.
template <typename T>
void put(std::string& out, T value) {
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out.append(bytes, sizeof(T));
}

// Pads relative to the start of `out`; blocks stay aligned because every finished block length is
// a multiple of four. Example: size 13 gives (4 - 1) % 4 = 3 zero bytes, and size 12 gives none.
void pad(std::string& out) { out.append((4 - out.size() % 4) % 4, '\0'); }

void option(std::string& out, std::uint16_t code, std::string_view value) {
    put<std::uint16_t>(out, code);
    // The recorded option length is the value's own length; the padding added after it is not
    // counted.
    put<std::uint16_t>(out, static_cast<std::uint16_t>(value.size()));
    out.append(value);
    pad(out);
}

// Starts a block at the end of `out` (its length is filled in by finish).
std::size_t begin(std::string& out, std::uint32_t type) {
    const std::size_t start = out.size();
    put<std::uint32_t>(out, type);
    put<std::uint32_t>(out, 0);
    return start;
}

void finish(std::string& out, std::size_t start) {
    // The +4 counts the trailing length word that is written just after. Example: an 8-byte header
    // plus a 20-byte body gives 28 so far, so the block length is 32 in both places.
    const auto length = static_cast<std::uint32_t>(out.size() - start + 4);
    std::memcpy(&out[start + 4], &length, 4);
    put<std::uint32_t>(out, length);
}

}  // namespace

void appendSectionHeader(std::string& out, std::string_view application) {
    const std::size_t start = begin(out, kSectionHeader);
    put<std::uint32_t>(out, kByteOrderMagic);
    put<std::uint16_t>(out, 1);  // major version
    put<std::uint16_t>(out, 0);  // minor version
    put<std::int64_t>(out, -1);  // section length: not known
    option(out, kShbUserAppl, application);
    // One zero 32-bit word is opt_endofopt: code 0 and length 0 together.
    put<std::uint32_t>(out, kOptEnd);
    finish(out, start);
}

void appendInterface(std::string& out, std::uint16_t link_type, std::string_view name, std::string_view description) {
    const std::size_t start = begin(out, kInterfaceDescription);
    put<std::uint16_t>(out, link_type);
    put<std::uint16_t>(out, 0);  // reserved
    put<std::uint32_t>(out, 0);  // snap length: none
    option(out, kIfName, name);
    option(out, kIfDescription, description);
    option(out, kIfTsResol, std::string_view("\x06", 1));  // 10^-6 s
    put<std::uint32_t>(out, kOptEnd);
    finish(out, start);
}

void appendPacket(std::string& out, std::uint32_t interface_id, std::uint64_t microseconds, Direction direction,
                  std::string_view data, std::string_view comment) {
    const std::size_t start = begin(out, kEnhancedPacket);
    put<std::uint32_t>(out, interface_id);
    // The 64-bit timestamp is stored high word first, then low word, in units of the interface's
    // resolution, here microseconds.
    put<std::uint32_t>(out, static_cast<std::uint32_t>(microseconds >> 32));
    put<std::uint32_t>(out, static_cast<std::uint32_t>(microseconds & 0xFFFFFFFFu));
    // Captured and original lengths are the same, because the whole message is always stored.
    put<std::uint32_t>(out, static_cast<std::uint32_t>(data.size()));
    put<std::uint32_t>(out, static_cast<std::uint32_t>(data.size()));
    out.append(data);
    pad(out);
    // epb_flags: the direction in bits 0-1.
    put<std::uint16_t>(out, kEpbFlags);
    put<std::uint16_t>(out, 4);
    put<std::uint32_t>(out, static_cast<std::uint32_t>(direction));
    if (!comment.empty()) option(out, kOptComment, comment);
    put<std::uint32_t>(out, kOptEnd);
    finish(out, start);
}

}  // namespace valdane::pcapng
