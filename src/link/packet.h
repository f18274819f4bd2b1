#pragma once
// The two 4-byte frames of the register protocol as objects the console shows and edits: each a
// 32-bit bit-field tree whose bytes go through the frame codec.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "link/frame_codec.h"
#include "register_model/bit_field.h"

namespace valdane {

class Packet {
public:
    virtual ~Packet() = default;

    const BitFieldPtr& root() const { return root_; }
    std::uint32_t value() const { return static_cast<std::uint32_t>(root_->value()); }

    Bytes buffer() const;
    // Exactly four bytes; otherwise a ValueError and the frame is unchanged.
    void setBuffer(std::string_view bytes);
    // Character codes (0..255 each), the first most significant; fewer than four fill the
    // low-order bytes; a number wider than 32 bits fails with kExceedsLength.
    void setBufferFromCodes(const std::vector<std::uint32_t>& codes);

    unsigned checksum() const { return static_cast<unsigned>(checksum_->value()); }
    void setChecksum(std::uint64_t v) { checksum_->setValue(v); }
    unsigned computedChecksum() const;
    unsigned registerNumber() const { return static_cast<unsigned>(register_->value()); }
    void setRegisterNumber(std::uint64_t v) { register_->setValue(v); }
    unsigned data() const { return static_cast<unsigned>(data_->value()); }
    void setData(std::uint64_t v) { data_->setValue(v); }
    unsigned dataHigh() const { return static_cast<unsigned>(data_->child("HIGH")->value()); }
    void setDataHigh(std::uint64_t v) { data_->child("HIGH")->setValue(v); }
    unsigned dataLow() const { return static_cast<unsigned>(data_->child("LOW")->value()); }
    void setDataLow(std::uint64_t v) { data_->child("LOW")->setValue(v); }

    virtual std::string text() const = 0;
    std::string display() const { return root_->display(); }

protected:
    explicit Packet(const char* root_name);
    void addDataAndRegister();

    BitFieldPtr root_;
    BitFieldPtr checksum_;
    BitFieldPtr register_;
    BitFieldPtr data_;
};

class ModuleBoundPacket : public Packet {
public:
    ModuleBoundPacket();
    std::string mode() const { return mode_->text(); }
    void setMode(std::uint64_t v) { mode_->setValue(v); }
    void setMode(std::string_view symbol) { mode_->setSymbol(symbol); }
    std::string lastResponse() const { return last_response_->text(); }
    void setLastResponse(std::uint64_t v) { last_response_->setValue(v); }
    void setLastResponse(std::string_view symbol) { last_response_->setSymbol(symbol); }
    std::string text() const override;

private:
    BitFieldPtr last_response_;
    BitFieldPtr mode_;
};

class HostBoundPacket : public Packet {
public:
    HostBoundPacket();
    const BitFieldPtr& status() const { return status_; }
    void setStatus(std::string_view symbol) { status_->setSymbol(symbol); }
    const BitFieldPtr& communicationError() const { return ce_; }
    void setCommunicationError(std::string_view symbol) { ce_->setSymbol(symbol); }
    std::string text() const override;

private:
    BitFieldPtr ce_;
    BitFieldPtr status_;
    BitFieldPtr response_;
};

using ModuleBoundPacketPtr = std::shared_ptr<ModuleBoundPacket>;
using HostBoundPacketPtr = std::shared_ptr<HostBoundPacket>;

}  // namespace valdane
