#pragma once
// The status bar's third field: whether monitors are running, what they sample and how far they
// got. Read from the monitors' own summaries: it never waits for the link or the language.
#include <optional>
#include <string>

#include "tools/monitor.h"

namespace valdane {

// "Monitor: oop, ctemp  running  1234 samples", "2 monitors  running  5678 samples", or nothing
// when none runs.
std::string monitorStatusText();

// The Monitor dialog's status line about the monitor it started (kept at the console as
// `monitor`): "Running; 120 samples (at the console as `monitor`).", "Paused: the upgrade holds
// the link; ...", "Stopped: the link was closed; ...", or, when it has gone, that it has.
std::string monitorNote(const std::optional<MonitorSummary>& monitor);

}  // namespace valdane
