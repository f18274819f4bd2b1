#pragma once
// The command families that a switch of the command object turns on, as data: the marker word of
// their help lines, the switch, and the text their gated commands answer while it is off.
#include "commands/command_context.h"
#include "commands/command_table.h"

namespace valdane {

struct FamilyInfo {
    Family family;
    const char* marker;       // the word that ties a help line to the family
    FamilySwitch turned_on_by;  // the switch of the command object that turns the family on
    const char* gate_text;    // answered, instead of a result, by a gated command while it is off
};

// The family's entry; nullptr for Family::None.
const FamilyInfo* familyInfo(Family family);
// Whether the family's switch is on (its value tested for truth). Family::None is always on.
bool familyOn(const CommandContext& it, Family family);

}  // namespace valdane
