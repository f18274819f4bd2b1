/*
 * Builds the two frame kinds as 32-bit bit-field trees: a CHECKSUM nibble at bits 28–31,
 * frame-specific flag bits at 24–27, REGISTER at 16–23 and DATA at 0–15, which is split into HIGH
 * and LOW bytes. The base constructor creates the root and checksum, and each subclass attaches
 * the checksum and its flags before calling addDataAndRegister.
 */
#include "link/packet.h"

#include <cstdio>

#include "base/errors.h"

namespace valdane {

namespace {
const CipherPtr kFalseTrue = std::make_shared<const Cipher>(Cipher{{0, "FALSE"}, {1, "TRUE"}});
const CipherPtr kReadWrite = std::make_shared<const Cipher>(Cipher{{0, "READ"}, {1, "WRITE"}});
const CipherPtr kStatus = std::make_shared<const Cipher>(Cipher{{0, "OK"}, {1, "XE"}, {2, "AEA"}, {3, "CP"}});
}  // namespace

Packet::Packet(const char* root_name) {
    root_ = BitField::create(root_name, 32);
    // Not attached to the root here; each subclass constructor adds it as a child.
    checksum_ = BitField::create("CHECKSUM", 4, 28);
}

void Packet::addDataAndRegister() {
    register_ = BitField::create("REGISTER", 8, 16);
    data_ = BitField::create("DATA", 16, 0);
    root_->addChild(register_);
    root_->addChild(data_);
    data_->addChild(BitField::create("HIGH", 8, 8));
    data_->addChild(BitField::create("LOW", 8, 0));
}

Bytes Packet::buffer() const { return frameBytes(value()); }

void Packet::setBuffer(std::string_view bytes) {
    if (bytes.size() != kFrameSize)
        throw ValueError("A frame needs exactly 4 bytes, got " + std::to_string(bytes.size()) + ".");
    // The size check comes first, so a wrong-length input leaves the frame unchanged.
    root_->setValue(frameValue(bytes));
}

void Packet::setBufferFromCodes(const std::vector<std::uint32_t>& codes) {
    std::uint64_t v = 0;
    for (std::uint32_t c : codes) {
        if (c > 255) throw ValueError("Character code " + std::to_string(c) + " does not fit in a byte.");
        // Checked before shifting: after four codes v holds 32 bits, so a fifth code fails. For
        // example, {1, 2} gives 0x0102.
        if (v >> 24) throw ValueError(kExceedsLength);
        v = (v << 8) | c;
    }
    root_->setValue(v);
}

// Covers all four frame bytes, including the checksum nibble currently stored.
unsigned Packet::computedChecksum() const { return bip4(buffer()); }

ModuleBoundPacket::ModuleBoundPacket() : Packet("MODULE_BOUND_PACKET") {
    last_response_ = BitField::create("LAST_RESPONSE", 1, 27, kFalseTrue);
    mode_ = BitField::create("MODE", 1, 24, kReadWrite);
    root_->addChild(checksum_);
    root_->addChild(last_response_);
    root_->addChild(mode_);
    addDataAndRegister();
}

std::string ModuleBoundPacket::text() const {
    char buf[48];
    std::snprintf(buf, sizeof buf, "MODULE_BOUND_PACKET 0x%08X", value());
    return buf;
}

HostBoundPacket::HostBoundPacket() : Packet("HOST_BOUND_PACKET") {
    ce_ = BitField::create("CE", 1, 27, kFalseTrue);
    status_ = BitField::create("STATUS", 2, 24, kStatus);
    response_ = BitField::create("RESPONSE", 1, 26, kFalseTrue);
    root_->addChild(checksum_);
    root_->addChild(ce_);
    root_->addChild(status_);
    root_->addChild(response_);
    addDataAndRegister();
    // A host-bound frame starts with RESPONSE set to TRUE.
    response_->setSymbol("TRUE");
}

std::string HostBoundPacket::text() const {
    char buf[48];
    std::snprintf(buf, sizeof buf, "HOST_BOUND_PACKET   0x%08X", value());
    return buf;
}

}  // namespace valdane
