#pragma once
// The console benchmarks run in a fresh temporary folder that is also their config home (no
// history or version file of the user's), without a start-up script. Returns the folder (empty
// when none could be made).
#include <stdlib.h>

#include <filesystem>

inline std::filesystem::path enterScratchHome() {
    char pattern[] = "/tmp/valdane-bench-XXXXXX";
    const char* temp = ::mkdtemp(pattern);
    if (!temp) return {};
    ::setenv("XDG_CONFIG_HOME", temp, 1);
    ::unsetenv("PYTHONSTARTUP");
    std::filesystem::current_path(temp);
    return temp;
}
