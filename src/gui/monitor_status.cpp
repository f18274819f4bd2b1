/*
 * Builds the monitor status text from the running monitors' summaries: nothing when none runs, one
 * monitor's quantities and status, or a count of several, always followed by the total of all
 * their samples.
 */
#include "gui/monitor_status.h"

#include "tools/monitor.h"

namespace valdane::console {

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
    // Example: two monitors with 3 and 4 samples give "2 monitors  running  7 samples"; a total of
    // exactly 1 takes the singular.
    return text + "  " + std::to_string(samples) + (samples == 1 ? " sample" : " samples");
}

}  // namespace valdane::console
