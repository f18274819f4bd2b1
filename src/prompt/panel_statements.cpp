/*
 * Formats front-panel choices into statement text: numbers go through std::to_string, and file
 * names through pythonStringLiteral.
 */
#include "prompt/panel_statements.h"

#include <cmath>
#include <cstdio>

#include "prompt/monitor_statement.h"

namespace valdane::prompt {

std::string connectStatement(long long port, std::optional<unsigned long long> baud) {
    std::string statement = "it.connect(" + std::to_string(port);
    if (baud) statement += ", " + std::to_string(*baud);
    return statement + ")";
}

std::string connectOrloStatement(long long port, long long chassis, long long slot, long long device) {
    return "it.connectOrlo(" + std::to_string(port) + ", " + std::to_string(chassis) + ", " + std::to_string(slot) +
           ", " + std::to_string(device) + ")";
}

std::string channelStatement(long long channel) { return "it.channel(" + std::to_string(channel) + ")"; }

std::string powerStatement(double dBm) {
    // Rounded to 0.01 dBm units: 13.5 gives 1350 and "13.50 dBm". The sign is written apart
    // because -5 / 100 is 0, so -0.05 dBm would otherwise lose it.
    const long long raw = std::llround(dBm * 100);
    char shown[48];
    // The comment shows the set point as the module keeps it (0.01 dBm), in the C locale's digits.
    std::snprintf(shown, sizeof shown, "%s%lld.%02lld dBm", raw < 0 ? "-" : "", std::llabs(raw) / 100,
                  std::llabs(raw) % 100);
    return "it.pwr(" + std::to_string(raw) + ")  # " + shown;
}

std::string fineTuneStatement(long long mhz) { return "it.ftf(" + std::to_string(mhz) + ")"; }

std::string emissionStatement(bool on) { return on ? "it.resena(sena=1)" : "it.resena(sena=0)"; }

std::string upgradeStatement(const std::string& file) {
    // Backslashes in a path are doubled: C:\a becomes 'C:\\a'.
    return "it.upgrade('app', " + pythonStringLiteral(file) + ")";
}

}  // namespace valdane::prompt
