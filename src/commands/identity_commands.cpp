// Extended-address reads and identity commands.
#include "commands/arguments.h"

namespace valdane {
void addIdentityCommands(CommandTable&) {}
}  // namespace valdane
