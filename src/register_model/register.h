#pragma once
// The 24-bit register record: address in bits 23-16, data in bits 15-0, the data divided into the
// fields that the catalogue declares for the address.
//
// A record starts as two numbers; its bit-field tree is built the first time something asks for a
// field or a table. Most records (every reply of every exchange) are never looked into, so this
// keeps the exchange path free of tree building. Once the tree exists it holds the value.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "register_model/bit_field.h"

namespace valdane {

struct RegisterSpec;
class Register;
using RegisterPtr = std::shared_ptr<Register>;

class Register {
public:
    // Throws ValueError(kExceedsLength) for an address above 255 or data above 65535 (negative data
    // is reduced to its low 16 bits first).
    explicit Register(std::uint64_t address = 0, std::int64_t data = 0);
    Register(const Register&) = delete;
    Register& operator=(const Register&) = delete;
    static RegisterPtr create(std::uint64_t address = 0, std::int64_t data = 0) {
        return std::make_shared<Register>(address, data);
    }

    // The catalogue name (trailing blank included), or the address as "0x.." without an entry.
    std::string name() const;
    unsigned address() const;
    unsigned data() const;
    // Negative data is reduced to its low 16 bits first (-1 -> 65535).
    void setData(std::int64_t data);
    std::vector<std::string> header() const;
    Bytes buffer() const;  // data low, data high, address

    const BitFieldPtr& root() const;
    // The field declared under this name. A register without it (a reply for another register, the
    // filler of a silent line) is a KeyError that names the field and the register: no caller can
    // read through a field that is not there.
    BitField& field(std::string_view field_name) const;
    // The field declared under this name, or null: for callers that ask whether it is there.
    BitFieldPtr findField(std::string_view field_name) const;
    // The field an accessor name ("fieldCurrentBaudRate") denotes on this register; KeyError
    // naming the field (PENDING for fieldPending) when the register does not carry it.
    BitFieldPtr fieldByAccessor(std::string_view accessor) const;
    // Whether any catalogue field gives this accessor name.
    static bool isAccessorName(std::string_view accessor);

    std::string text() const;  // the register table; the display form is the same text

    RegisterPtr deepCopy() const;

private:
    struct Tree {
        BitFieldPtr root, address, data;
        std::vector<BitFieldPtr> fields;
    };
    const Tree& tree() const;
    bool built() const { return built_.load(std::memory_order_acquire); }

    unsigned address_;
    unsigned data_ = 0;
    const RegisterSpec* spec_;
    mutable std::once_flag tree_once_;
    mutable std::unique_ptr<Tree> tree_;
    mutable std::atomic<bool> built_{false};
};

}  // namespace valdane
