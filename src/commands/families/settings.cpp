/*
 * Turns environment variables into one-byte register addresses. addressSetting reads a variable
 * and parses it with parseAddress, and requiredAddressSetting also makes an unset variable an
 * error that names the command needing it.
 */
#include "commands/families/settings.h"

#include <cctype>
#include <cstdlib>
#include <string>

#include "base/errors.h"

namespace valdane {

namespace {

std::optional<unsigned> parseAddress(const std::string& text) {
    std::size_t start = 0;
    int base = 10;
    // The size must be above 2, so "0x" alone is read as decimal and fails on the 'x'.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        start = 2;
        base = 16;
    }
    if (start >= text.size()) return std::nullopt;
    unsigned value = 0;
    for (std::size_t i = start; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        unsigned digit;
        if (std::isdigit(c)) digit = c - '0';
        else if (base == 16 && std::isxdigit(c)) digit = static_cast<unsigned>(std::tolower(c) - 'a' + 10);
        else return std::nullopt;
        value = value * static_cast<unsigned>(base) + digit;
        // Checked after every digit, so a long input stops before it can overflow: "0x100" goes 1,
        // 16, 256 and then fails.
        if (value > 255) return std::nullopt;
    }
    return value;
}

}  // namespace

std::optional<unsigned> addressSetting(const char* variable) {
    const char* raw = std::getenv(variable);
    // An unset variable and an empty one both mean no setting, not an error.
    if (!raw || !*raw) return std::nullopt;
    std::string text(raw);
    if (auto address = parseAddress(text)) return address;
    // Any text that parseAddress refuses is an error of use, quoting the variable and its value.
    throw UsageError(std::string(variable) + " is \"" + text +
                     "\", which is no register address: give 0 to 255 in decimal or with a 0x prefix, "
                     "for example 0x70.");
}

unsigned requiredAddressSetting(const char* variable, const std::string& command, const std::string& register_name) {
    if (const std::optional<unsigned> address = addressSetting(variable)) return *address;
    throw UsageError(command + " needs the address of " + register_name +
                     ", which has no built-in value: set the environment variable " + variable +
                     " to it (0 to 255, decimal or with a 0x prefix).");
}

}  // namespace valdane
