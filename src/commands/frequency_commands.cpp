// Frequency, channel and power commands.
#include "commands/arguments.h"

namespace valdane {
void addFrequencyCommands(CommandTable&) {}
}  // namespace valdane
