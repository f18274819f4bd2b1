/*
 * Builds Python source text that starts or stops a valdane.Monitor on `it`. pythonStringLiteral
 * quotes each quantity name and the CSV path as a single-quoted literal. monitorStartStatement
 * joins these with the period into one line that ends with monitor.plot(); when replacing, the
 * line first stops the running monitor.
 */
#include "console_model/monitor_statement.h"

#include <cstdio>
#include <locale>
#include <sstream>

namespace valdane::console {

std::string pythonStringLiteral(const std::string& text) {
    std::string literal = "'";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '\\': literal += "\\\\"; break;
            case '\'': literal += "\\'"; break;
            case '\n': literal += "\\n"; break;
            case '\r': literal += "\\r"; break;
            case '\t': literal += "\\t"; break;
            default:
                // Other control bytes and DEL become a hex escape, so byte 0x01 gives \x01; the
                // buffer holds those four characters plus the terminator.
                if (byte < 0x20 || byte == 0x7f) {
                    char escaped[5];
                    std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
                    literal += escaped;
                } else {
                    literal += c;  // UTF-8 bytes of other characters stay as they are
                }
        }
    }
    return literal + "'";
}

std::string monitorStartStatement(const MonitorChoice& choice) {
    std::ostringstream statement;
    statement.imbue(std::locale::classic());  // a decimal point, whatever the user's locale
    if (choice.replacing) statement << monitorStopStatement() << "; ";
    statement << "import valdane; monitor = valdane.Monitor(it, [";
    for (std::size_t i = 0; i < choice.quantities.size(); ++i)
        statement << (i ? ", " : "") << pythonStringLiteral(choice.quantities[i]);
    statement << "], period=" << choice.periodSeconds;
    if (choice.csvFile) {
        statement << ", csv=" << pythonStringLiteral(*choice.csvFile);
        // overwrite is only written when a CSV file is chosen.
        if (choice.overwrite) statement << ", overwrite=True";
    }
    statement << "); monitor.plot()";
    return statement.str();
}

std::string monitorStopStatement() { return "monitor.stop()"; }

}  // namespace valdane::console
