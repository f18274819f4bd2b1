#pragma once
// The statements that the Monitor dialog runs at the console, as a user would type them: the
// dialog's choices become a call of valdane.Monitor whose result is kept as `monitor` (so that
// its data can be read at the prompt afterwards), and its live chart.
// No wx and no Python here.
#include <optional>
#include <string>
#include <vector>

namespace valdane::prompt {

struct MonitorChoice {
    std::vector<std::string> quantities;
    double periodSeconds = 0.5;
    std::optional<std::string> csvFile;  // absent: no file
    bool overwrite = false;              // the user agreed to replace the file
    bool replacing = false;              // `monitor` is one this dialog started: it stops first
};

// The statement that starts the monitor and opens its chart.
std::string monitorStartStatement(const MonitorChoice& choice);
// The statement that stops it.
std::string monitorStopStatement();

// The line that names the exception in what the console showed for a statement (the last line
// of a traceback, "RuntimeError: No serial port is open. ..."), or of the one-line report of an
// interrupt; the last one when there are several, "" when it shows none.
std::string errorLineOf(const std::string& shown);

// A Python string literal of `text` (UTF-8): quotes, backslashes and control characters escaped,
// so that whatever a file name holds stays a string.
std::string pythonStringLiteral(const std::string& text);

}  // namespace valdane::prompt
