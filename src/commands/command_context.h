#pragma once
// The command object as its commands see it: the link, and the switches that turn command
// families on (see commands/family.h).
#include <array>
#include <optional>
#include <string_view>

#include "commands/family.h"
#include "link/itla.h"
#include "link/value.h"

namespace valdane {

// The commands run on this: it is the link (every command exchanges through it), with the state
// that belongs to the command set rather than to the line. The switches are guarded by the link
// lock, so that a command that holds it sees them unchanged.
class CommandContext : public ITLA {
public:
    using ITLA::ITLA;

    // The value of a family's switch (any value, as it was set; 0 at first). Not for Family::None.
    Value familySwitch(Family family) const;
    void setFamilySwitch(Family family, Value value);

private:
    std::array<Value, kFamilies.size()> switches_{Value(0LL), Value(0LL), Value(0LL), Value(0LL), Value(0LL)};
};

// Whether the family's switch is on (its value tested for truth). Family::None is always on.
bool familyOn(const CommandContext& it, Family family);

}  // namespace valdane
