#include "commands/families.h"

namespace valdane {

namespace {

constexpr FamilyInfo kFamilies[] = {
    {Family::ICR, "ICR", "ICR", "Command not activated. Use setICR to access if needed."},
    {Family::Legacy, "Legacy", "legacy", "Command Depricated. Use legacy mode to access if needed."},
    {Family::AnalogArray, "Analog Array", "AnalogArray",
     "Command not activated. Use setAnalogArray to access if needed."},
    {Family::Merrow, "Merrow", "Merrow", "Command not activated. Use setMerrow to access if needed."},
};

}  // namespace

const FamilyInfo* familyInfo(Family family) {
    for (const FamilyInfo& info : kFamilies)
        if (info.family == family) return &info;
    return nullptr;
}

bool familyOn(const ITLA& itla, Family family) {
    const FamilyInfo* info = familyInfo(family);
    return !info || truthy(itla.switchValue(info->switch_name));
}

}  // namespace valdane
