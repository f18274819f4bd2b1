#pragma once
// Bridge addressing: the chassis, slot and device numbers of the unit a chassis controller
// forwards frames to, and the unit text its frame line carries.
#include <array>
#include <string>

#include "link/value.h"

namespace valdane {

class BridgeAddress {
public:
    // The fields, as attributes of the command object name them.
    static constexpr std::array<const char*, 3> kFieldNames{"chassis", "slot", "device"};
    // True for the names of kFieldNames.
    static bool isField(const std::string& name);
    // A unit number as the frame line writes it; TypeError for a value that is not a number,
    // ValueError for one the line cannot carry.
    static std::string unitNumber(const char* name, const Value& v);
    // "chassis,slot,device" as the frame line writes it for the given numbers.
    static std::string unitText(const Value& chassis, const Value& slot, const Value& device);

    // The stored number of a field (see isField).
    const Value& field(const std::string& name) const;
    // Stores one number after checking the frame line can carry it.
    void setField(const std::string& name, Value value);
    // Stores all three as given; the caller has checked them (unitText).
    void set(Value chassis, Value slot, Value device);
    std::string unitText() const { return unitText(chassis_, slot_, device_); }

private:
    Value chassis_ = 1LL, slot_ = 1LL, device_ = 1LL;
};

}  // namespace valdane
