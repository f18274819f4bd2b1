/*
 * Builds the statement texts that start and stop a monitor, and reads an exception line back out
 * of console output. Strings enter a statement through pythonStringLiteral, and numbers through a
 * stream in the classic locale. errorLineOf scans every line with namesAnException and keeps the
 * last one that qualifies.
 */
#include "prompt/monitor_statement.h"

#include <cstdio>
#include <locale>
#include <sstream>
#include <string_view>

namespace valdane::prompt {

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
                if (byte < 0x20 || byte == 0x7f) {
                    // Four characters of \xNN plus the terminating null.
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
    // Printed with the stream's default six significant digits: 0.5 gives period=0.5.
    statement << "], period=" << choice.periodSeconds;
    if (choice.csvFile) {
        statement << ", csv=" << pythonStringLiteral(*choice.csvFile);
        // Overwrite is written only together with a file.
        if (choice.overwrite) statement << ", overwrite=True";
    }
    statement << "); monitor.plot()";
    return statement.str();
}

std::string monitorStopStatement() { return "monitor.stop()"; }

namespace {

bool identifierStart(char c) { return c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool identifierPart(char c) { return identifierStart(c) || (c >= '0' && c <= '9'); }

// "Name" or "Name: text", the name dotted (valdane.UsageError) and one of the language's kinds of
// exception by its ending: ...Error, ...Exception, ...Interrupt, ...Exit, ...Warning.
bool namesAnException(std::string_view line) {
    std::size_t end = 0;
    while (end < line.size()) {
        // Each dotted part must start with a letter or underscore, so an indented traceback line
        // fails at its first blank.
        if (!identifierStart(line[end])) return false;
        while (end < line.size() && identifierPart(line[end])) ++end;
        if (end < line.size() && line[end] == '.') {
            ++end;
            continue;
        }
        break;
    }
    // The name must fill the line or be followed at once by ':'. "ValueError: bad" and
    // "KeyboardInterrupt" pass; "ValueError bad" does not.
    if (end == 0 || (end < line.size() && line[end] != ':')) return false;
    const std::string_view name = line.substr(0, end);
    // Tested on the whole dotted name, so "valdane.UsageError" matches by its last part.
    for (const std::string_view kind : {"Error", "Exception", "Interrupt", "Exit", "Warning"})
        if (name.ends_with(kind)) return true;
    return false;
}

}  // namespace

std::string errorLineOf(const std::string& shown) {
    std::string_view found;
    std::size_t start = 0;
    while (start < shown.size()) {
        std::size_t end = shown.find('\n', start);
        if (end == std::string::npos) end = shown.size();
        const std::string_view line(shown.data() + start, end - start);
        // Later matches replace earlier ones. When the text ends with '\n', no empty line after it
        // is tested.
        if (namesAnException(line)) found = line;
        start = end + 1;
    }
    return std::string(found);
}

}  // namespace valdane::prompt
