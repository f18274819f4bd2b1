#pragma once
// The 24-bit register record: address in bits 23-16, data in bits 15-0, the data divided into the
// fields that the catalogue declares for the address.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "register_model/bit_field.h"

namespace valdane {

class Register;
using RegisterPtr = std::shared_ptr<Register>;

class Register {
public:
    // Throws ValueError(kExceedsLength) for an address above 255 or data outside -65536..65535
    // after two's-complement reduction of negatives.
    explicit Register(std::uint64_t address = 0, std::int64_t data = 0);
    static RegisterPtr create(std::uint64_t address = 0, std::int64_t data = 0) {
        return std::make_shared<Register>(address, data);
    }

    const std::string& name() const { return address_field_->name(); }
    unsigned address() const { return static_cast<unsigned>(address_field_->value()); }
    unsigned data() const { return static_cast<unsigned>(data_field_->value()); }
    // Negative data is reduced to its low 16 bits first (-1 -> 65535).
    void setData(std::int64_t data);
    // For callers that hold an unsigned number (oversized values refuse with kExceedsLength).
    void setDataUnsigned(std::uint64_t data);
    const std::vector<std::string>& header() const { return header_; }
    Bytes buffer() const;  // data low, data high, address

    const BitFieldPtr& root() const { return root_; }
    const BitFieldPtr& dataField() const { return data_field_; }
    // The field declared under this name, or null.
    BitFieldPtr field(std::string_view field_name) const;
    // The field an accessor name ("fieldCurrentBaudRate") denotes on this register; KeyError
    // naming the field (PENDING for fieldPending) when the register does not carry it.
    BitFieldPtr fieldByAccessor(std::string_view accessor) const;
    // Whether any catalogue field gives this accessor name.
    static bool isAccessorName(std::string_view accessor);

    std::string text() const;  // the register table; the display form is the same text

    RegisterPtr deepCopy() const;

private:
    struct CopyTag {};
    Register(CopyTag, const Register& source);

    BitFieldPtr root_;
    BitFieldPtr address_field_;
    BitFieldPtr data_field_;
    std::vector<BitFieldPtr> fields_;
    std::vector<std::string> header_;
};

}  // namespace valdane
