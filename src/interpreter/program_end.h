#pragma once
// The program's end and its own threads. Every thread of the program that can still be working
// when the main window has gone (the statement's thread, the figure render thread, the threads
// of the monitors' live charts) is asked to end and waited for at most kThreadEndLimit; one that
// has not ended by then is left to the process's end, which then comes without ending Python
// (whose end would wait for it without limit), and the terminal is told what was left behind.
#include <chrono>
#include <string>
#include <vector>

namespace valdane::interpreter {

inline constexpr std::chrono::milliseconds kThreadEndLimit{2000};

// Needs the GIL (the waits release it). Ends the figure render thread and the monitors with
// their live charts, waiting for their threads at most `limit` in all. Returns what still runs,
// as words for the terminal ("the figure render thread"); empty when everything ended.
std::vector<std::string> endPythonThreads(std::chrono::milliseconds limit = kThreadEndLimit);

// The line for the terminal (standard error) about something left running at the end.
std::string leftBehindLine(const std::string& what);

}  // namespace valdane::interpreter
