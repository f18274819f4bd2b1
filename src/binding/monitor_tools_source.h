#pragma once
// The Python of valdane.Monitor, valdane.sweep and valdane.monitors (python/monitor_tools.py),
// compiled into the module at build time and run in its namespace when it is made.
#include <span>

namespace valdane::binding {
extern const char* const kMonitorToolsSource;
// The text's code object as marshal data, valid for a Python whose bytecode magic number is
// kMonitorToolsCodeMagic.
extern const std::span<const unsigned char> kMonitorToolsCode;
extern const long kMonitorToolsCodeMagic;
}
