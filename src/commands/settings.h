#pragma once
// Settings of the command set that have no built-in value and come from the environment.
#include <optional>

namespace valdane {

// Name of the environment variable that holds the address of the health status register.
inline constexpr const char* kHealthAddressVariable = "VALDANE_HEALTH_ADDRESS";

// The health status register's address from VALDANE_HEALTH_ADDRESS (decimal, or hexadecimal with
// a 0x prefix, 0 to 255). nullopt while the variable is unset or empty; UsageError naming the
// variable when it holds anything else. Read at every call, so a change takes effect at once.
std::optional<unsigned> healthAddress();

}  // namespace valdane
