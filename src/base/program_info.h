#pragma once
// Program settings shown in the console intro, the About dialog and the namespace.

namespace valdane::config {

inline constexpr const char* VERSION = "3.2.15";
inline constexpr const char* COPYRIGHT = "Copyright (c) Valdane. All rights reserved.";

}  // namespace valdane::config
