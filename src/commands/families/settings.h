#pragma once
// Settings of the command set that have no built-in value and come from the environment: the
// addresses of registers that the catalogue does not locate.
#include <optional>
#include <string>

namespace valdane {

// The health status register, read by health().
inline constexpr const char* kHealthAddressVariable = "VALDANE_HEALTH_ADDRESS";
// The Sylk scan calibration register (SYLKSCAN_CALIBRATION), used by sylkScanCalibration().
inline constexpr const char* kSylkScanCalibrationAddressVariable = "VALDANE_SYLKSCAN_CALIBRATION_ADDRESS";
// The Sylk jump current register (SYLKJUMP_CURRENT), used by sylkJumpCurrent().
inline constexpr const char* kSylkJumpCurrentAddressVariable = "VALDANE_SYLKJUMP_CURRENT_ADDRESS";

// The register address in the environment variable (decimal, or hexadecimal with a 0x prefix,
// 0 to 255). nullopt while the variable is unset or empty; UsageError naming the variable when it
// holds anything else. Read at every call, so a change takes effect at once.
std::optional<unsigned> addressSetting(const char* variable);
// As addressSetting, but an unset variable is a UsageError too, naming the variable, the command
// ("health()") and the register it locates ("the health status register").
unsigned requiredAddressSetting(const char* variable, const std::string& command, const std::string& register_name);

}  // namespace valdane
