#pragma once
// The command object as its commands see it: the link, and the family switches that turn command
// families on. A switch is an attribute of `it` (`it.ICR = True`) that takes any value and is
// tested for truth; this one table names them, for the binding (which makes them attributes) and
// for the command families (which test them).
#include <array>
#include <optional>
#include <string_view>

#include "link/itla.h"
#include "link/value.h"

namespace valdane {

enum class FamilySwitch { Legacy, ICR, AnalogArray, Merrow, Ambrel };

struct FamilySwitchName {
    FamilySwitch which;
    const char* attribute;  // the attribute of the command object
};

inline constexpr std::array<FamilySwitchName, 5> kFamilySwitches{{
    {FamilySwitch::Legacy, "legacy"},
    {FamilySwitch::ICR, "ICR"},
    {FamilySwitch::AnalogArray, "AnalogArray"},
    {FamilySwitch::Merrow, "Merrow"},
    {FamilySwitch::Ambrel, "Ambrel"},
}};

// The commands run on this: it is the link (every command exchanges through it), with the state
// that belongs to the command set rather than to the line. The switches are guarded by the link
// lock, so that a command that holds it sees them unchanged.
class CommandContext : public ITLA {
public:
    using ITLA::ITLA;

    Value familySwitch(FamilySwitch which) const;
    void setFamilySwitch(FamilySwitch which, Value value);

private:
    std::array<Value, kFamilySwitches.size()> switches_{Value(0LL), Value(0LL), Value(0LL), Value(0LL), Value(0LL)};
};

}  // namespace valdane
