#include "commands/command_context.h"

#include <mutex>

namespace valdane {

// The table's rows are in the order of the enumeration: a switch's value is at its index.
static_assert([] {
    for (std::size_t i = 0; i < kFamilySwitches.size(); ++i)
        if (static_cast<std::size_t>(kFamilySwitches[i].which) != i) return false;
    return true;
}());

Value CommandContext::familySwitch(FamilySwitch which) const {
    std::lock_guard g(linkLock());
    return switches_.at(static_cast<std::size_t>(which));
}

void CommandContext::setFamilySwitch(FamilySwitch which, Value value) {
    std::lock_guard g(linkLock());
    switches_.at(static_cast<std::size_t>(which)) = std::move(value);
}

}  // namespace valdane
