/*
 * Reads and writes the per-family switches under the link lock, indexed by the family's position;
 * familyOn treats Family::None as always on and tests any other switch for truth.
 */
#include "commands/command_context.h"

#include <mutex>

namespace valdane {

Value CommandContext::familySwitch(Family family) const {
    std::lock_guard g(linkLock());
    return switches_.at(familyIndex(family));
}

void CommandContext::setFamilySwitch(Family family, Value value) {
    std::lock_guard g(linkLock());
    switches_.at(familyIndex(family)) = std::move(value);
}

bool familyOn(const CommandContext& it, Family family) { return family == Family::None || truthy(it.familySwitch(family)); }

}  // namespace valdane
