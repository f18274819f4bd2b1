/*
 * Checks and stores the three unit numbers of a bridge address and turns them into the
 * "chassis,slot,device" text of the frame line; setField checks a number through unitNumber before
 * storing it, while set stores what it is given.
 */
#include "link/bridge_address.h"

#include <utility>

#include "base/errors.h"
#include "link/bridge_line.h"

namespace valdane {

bool BridgeAddress::isField(const std::string& name) {
    for (const char* field : kFieldNames)
        if (name == field) return true;
    return false;
}

// Integers, booleans (as 0 or 1) and doubles each go through bridgeUnitNumber, so 2.5 becomes "2"
// and NaN or infinity raises ValueError there.
std::string BridgeAddress::unitNumber(const char* name, const Value& v) {
    if (v.is<long long>()) return bridgeUnitNumber(v.as<long long>());
    if (v.is<bool>()) return bridgeUnitNumber(static_cast<long long>(v.as<bool>()));
    if (v.is<double>()) return bridgeUnitNumber(v.as<double>());
    throw TypeError(std::string("The ") + name + " number must be a number, not " + kindName(v) + ".");
}

std::string BridgeAddress::unitText(const Value& chassis, const Value& slot, const Value& device) {
    return unitNumber("chassis", chassis) + "," + unitNumber("slot", slot) + "," + unitNumber("device", device);
}

const Value& BridgeAddress::field(const std::string& name) const {
    if (name == "chassis") return chassis_;
    if (name == "slot") return slot_;
    return device_;
}

void BridgeAddress::setField(const std::string& name, Value value) {
    unitNumber(name.c_str(), value);  // refuses what the frame line cannot carry
    // field() returns a const reference to a member, so casting the const away writes that member;
    // nothing is stored when unitNumber has thrown.
    const_cast<Value&>(field(name)) = std::move(value);
}

void BridgeAddress::set(Value chassis, Value slot, Value device) {
    chassis_ = std::move(chassis);
    slot_ = std::move(slot);
    device_ = std::move(device);
}

}  // namespace valdane
