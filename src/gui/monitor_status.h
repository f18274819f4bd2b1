#pragma once
// The status bar's third field: whether monitors are running, what they sample and how far they
// got. Read from the monitors' own summaries: it never waits for the link or the language.
#include <string>

namespace valdane::console {

// "Monitor: oop, ctemp  running  1234 samples", "2 monitors  running  5678 samples", or nothing
// when none runs.
std::string monitorStatusText();

}  // namespace valdane::console
