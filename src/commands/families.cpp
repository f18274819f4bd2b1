/*
 * Looks up a gated family's marker, switch and gate text in a fixed table, and decides whether a
 * family is on by reading the switch its entry names; a family without an entry counts as on.
 */
#include "commands/families.h"

namespace valdane {

namespace {

// Family::None has no entry, so familyInfo returns nullptr for it.
constexpr FamilyInfo kFamilies[] = {
    {Family::ICR, "ICR", FamilySwitch::ICR, "Command not activated. Use setICR to access if needed."},
    {Family::Legacy, "Legacy", FamilySwitch::Legacy, "Command Depricated. Use legacy mode to access if needed."},
    {Family::AnalogArray, "Analog Array", FamilySwitch::AnalogArray,
     "Command not activated. Use setAnalogArray to access if needed."},
    {Family::Merrow, "Merrow", FamilySwitch::Merrow, "Command not activated. Use setMerrow to access if needed."},
};

}  // namespace

const FamilyInfo* familyInfo(Family family) {
    for (const FamilyInfo& info : kFamilies)
        if (info.family == family) return &info;
    return nullptr;
}

bool familyOn(const CommandContext& it, Family family) {
    const FamilyInfo* info = familyInfo(family);
    return !info || truthy(it.familySwitch(info->turned_on_by));
}

}  // namespace valdane
