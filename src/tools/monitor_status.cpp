/*
 * Builds two status texts from the monitors' own summaries. The status bar line adds up the
 * samples of every running monitor and names the quantities only when exactly one monitor runs;
 * the dialog note describes one monitor, or says it is gone.
 */
#include "tools/monitor_status.h"

#include "tools/monitor.h"

namespace valdane {

std::string monitorStatusText() {
    const std::vector<MonitorSummary> running = runningMonitors();
    if (running.empty()) return {};
    std::uint64_t samples = 0;
    for (const MonitorSummary& monitor : running) samples += monitor.samples;
    std::string text;
    if (running.size() == 1) {
        text = "Monitor:";
        for (std::size_t i = 0; i < running[0].quantities.size(); ++i)
            text += (i ? ", " : " ") + running[0].quantities[i];
        text += "  " + running[0].status;
    } else {
        text = std::to_string(running.size()) + " monitors  running";
    }
    // Singular only when the total is exactly 1, so two monitors with 100 and 1 samples give "2
    // monitors  running  101 samples".
    return text + "  " + std::to_string(samples) + (samples == 1 ? " sample" : " samples");
}

std::string monitorNote(const std::optional<MonitorSummary>& monitor) {
    if (!monitor) return "Stopped; the monitor is no longer at the console.";
    std::string text = monitor->status.empty() ? std::string("running") : monitor->status;
    // Only an ASCII lowercase first letter is raised, so "paused: ..." becomes "Paused: ...". An
    // empty status was already replaced by "running", so text[0] exists.
    if (text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text + "; " + std::to_string(monitor->samples) + (monitor->samples == 1 ? " sample" : " samples") +
           " (at the console as `monitor`).";
}

}  // namespace valdane
