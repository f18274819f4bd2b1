/*
 * A read of a string or list register copies its stored bytes into the read-out buffer, points the
 * extended address at the base, sets the address configuration to post-increment by two, and
 * answers AEA with the byte count. Each following AEA_EAR read returns two bytes and moves the
 * address as the configuration says. The constructor builds the contents from the options, and
 * setRelease and setList replace them later. peek gives the word a read would give, without moving
 * the address or refilling the buffer.
 */
#include "sim/extended_reads.h"

#include <algorithm>
#include <vector>

#include "register_model/catalogue.h"

namespace valdane::sim {

namespace {

constexpr std::uint16_t kAeaBase = 0x8000;    // extended address where a string or list starts
// read decodes this as (0x4100 >> 14) & 3 = 1, which is post-increment, and (0x4100 >> 7) & 3 = 2,
// so each AEA_EAR read steps two bytes.
constexpr std::uint16_t kAeaConfig = 0x4100;  // RAI 1 (post increment by INCR), INCR 2

// String contents for the extended-address reads: an odd length gets one zero byte, so that every
// byte travels in whole words and the host never has to take a lone last byte.
Bytes stringBytes(const std::string& text) {
    Bytes b = text;
    if (b.size() % 2) b.push_back('\0');
    return b;
}

// Each word goes high byte first, so 0x1234 becomes 0x12 then 0x34.
Bytes wordBytes(const std::vector<std::uint16_t>& words) {
    Bytes b;
    for (std::uint16_t w : words) {
        b.push_back(static_cast<char>(w >> 8));
        b.push_back(static_cast<char>(w & 0xFF));
    }
    return b;
}

// Lengths are capped at 0xFFFF, so a longer buffer reports 65535 rather than wrapping to a small
// count.
std::uint16_t length(const Bytes& bytes) { return static_cast<std::uint16_t>(std::min<std::size_t>(bytes.size(), 0xFFFF)); }

}  // namespace

ExtendedReads::ExtendedReads(const Options& options) {
    contents_[reg::DEVTYP] = stringBytes(options.devtyp);
    contents_[reg::MFGR] = stringBytes(options.mfgr);
    contents_[reg::MODEL] = stringBytes(options.model);
    contents_[reg::SERNO] = stringBytes(options.serno);
    contents_[reg::MFGDATE] = stringBytes(options.mfgdate);
    contents_[reg::RELEASE] = stringBytes(options.release);
    contents_[reg::RELBACK] = stringBytes(options.relback);
    contents_[reg::CURRENTS] = wordBytes(options.currents);
    contents_[reg::TEMPS] = wordBytes(options.temps);
}

bool ExtendedReads::holdsContents(std::uint8_t a) {
    // DEVTYP to RELBACK are treated as one range of consecutive addresses.
    return (a >= reg::DEVTYP && a <= reg::RELBACK) || a == reg::CURRENTS || a == reg::TEMPS;
}

bool ExtendedReads::handles(std::uint8_t a) {
    return holdsContents(a) || a == reg::AEA_EAC || a == reg::AEA_EA || a == reg::AEA_EAR;
}

void ExtendedReads::setRelease(const std::string& version) { contents_[reg::RELEASE] = stringBytes(version); }

void ExtendedReads::setList(std::uint8_t address, const std::vector<std::uint16_t>& words) {
    // Any other address leaves the contents unchanged.
    if (address == reg::CURRENTS || address == reg::TEMPS) contents_[address] = wordBytes(words);
}

ExtendedReads::Answer ExtendedReads::read(std::uint8_t address) {
    if (holdsContents(address)) {
        // The contents are copied, so a setRelease or setList during a read-out does not change
        // the bytes being read.
        buffer_ = contents_[address];
        ea_ = kAeaBase;
        eac_ = kAeaConfig;
        return {ReplyStatus::AEA, length(buffer_)};
    }
    const std::uint16_t word = peek(address);
    if (address == reg::AEA_EAR) {
        // The address moves only after the word is taken. For example, the first read at 0x8000
        // returns bytes 0 and 1 and leaves the address at 0x8002. RAI values 0 and 3 leave it
        // where it is.
        const unsigned rai = (eac_ >> 14) & 0x3;
        const unsigned incr = (eac_ >> 7) & 0x3;
        if (rai == 1) ea_ = static_cast<std::uint16_t>(ea_ + incr);
        else if (rai == 2) ea_ = static_cast<std::uint16_t>(ea_ - incr);
    }
    return {ReplyStatus::OK, word};
}

void ExtendedReads::write(std::uint8_t address, std::uint16_t data) {
    if (address == reg::AEA_EAC) eac_ = data;
    else if (address == reg::AEA_EA) ea_ = data;
}

std::uint16_t ExtendedReads::peek(std::uint8_t address) const {
    if (holdsContents(address)) {
        auto it = contents_.find(address);
        return it == contents_.end() ? 0 : length(it->second);
    }
    switch (address) {
        case reg::AEA_EAC: return eac_;
        case reg::AEA_EA: return ea_;
        case reg::AEA_EAR: {
            // The two bytes at the extended address, the first in the high half; 0 past the end.
            if (ea_ < kAeaBase) return 0;
            const unsigned offset = ea_ - kAeaBase;
            const auto at = [&](unsigned o) -> unsigned {
                // Offsets past the end read as zero, so the last word of an odd-length list is
                // padded with a zero byte.
                return o < buffer_.size() ? static_cast<std::uint8_t>(buffer_[o]) : 0;
            };
            return static_cast<std::uint16_t>(at(offset) << 8 | at(offset + 1));
        }
        default: return 0;
    }
}

void ExtendedReads::poke(std::uint8_t address, std::uint16_t value) {
    // Delegating to write keeps a preset from touching AEA_EAR.
    if (address == reg::AEA_EAC || address == reg::AEA_EA) write(address, value);
}

}  // namespace valdane::sim
