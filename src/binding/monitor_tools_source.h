#pragma once
// The Python source of valdane.Monitor, valdane.sweep and valdane.monitors (python/monitor_tools.py),
// compiled into the module and run in its namespace when it is made.
namespace valdane::binding {
extern const char* const kMonitorToolsSource;
}
