#pragma once
// The command families that a switch of the command object turns on, as one table: the switch
// (an attribute of `it` that takes any value and is tested for truth: `it.ICR = True`), the marker
// word that ties a help line to the family (the help index lists such a command only while the
// switch is on), and the text that the family's gated commands answer while it is off.
#include <array>
#include <cstddef>

namespace valdane {

// None: a command of no family, always listed and never gated (the amplifier commands have no
// marker word, so their rows are of none; Ambrel is only their switch).
enum class Family { None, Legacy, ICR, AnalogArray, Merrow, Ambrel };

struct FamilyRow {
    Family family;
    const char* attribute;  // the switch: an attribute of the command object
    const char* marker;     // the help lines' word; nullptr: no command is listed by it
    const char* gate_text;  // answered by a gated command while the switch is off; nullptr: none is gated
};

inline constexpr std::array<FamilyRow, 5> kFamilies{{
    {Family::Legacy, "legacy", "Legacy", "Command Depricated. Use legacy mode to access if needed."},
    {Family::ICR, "ICR", "ICR", "Command not activated. Use setICR to access if needed."},
    {Family::AnalogArray, "AnalogArray", "Analog Array", "Command not activated. Use setAnalogArray to access if needed."},
    {Family::Merrow, "Merrow", "Merrow", "Command not activated. Use setMerrow to access if needed."},
    {Family::Ambrel, "Ambrel", nullptr, nullptr},
}};

// The row of a family at its place in kFamilies; a family's switch is kept at the same index.
constexpr std::size_t familyIndex(Family family) { return static_cast<std::size_t>(family) - 1; }
// The family's row; nullptr for Family::None.
constexpr const FamilyRow* familyRow(Family family) {
    return family == Family::None ? nullptr : &kFamilies[familyIndex(family)];
}

static_assert([] {
    for (std::size_t i = 0; i < kFamilies.size(); ++i)
        if (familyIndex(kFamilies[i].family) != i) return false;
    return true;
}(), "the rows of kFamilies are in the order of Family");

}  // namespace valdane
