#pragma once
// `it.script(filename, echo)` belongs to the command object, but scripts run in the program that
// hosts it (the console window's script tick, or valdane-run). That program installs the starter
// that the command calls; the core itself knows nothing of Python or windows.
#include <functional>
#include <string>

namespace valdane {

// Reads and starts the script; returns the text that script() returns. Called on the thread that
// called the command, without the GIL.
using ScriptStarter = std::function<std::string(const std::string& filename, bool echo)>;

// Installs the starter (an empty one removes it). Any thread.
void setScriptStarter(ScriptStarter starter);

}  // namespace valdane
