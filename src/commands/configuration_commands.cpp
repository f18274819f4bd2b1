// Configuration, status and alarm commands.
#include "commands/arguments.h"

namespace valdane {
void addConfigurationCommands(CommandTable&) {}
}  // namespace valdane
