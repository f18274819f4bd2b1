/*
 * Parses the amplifier's "label value" replies. Any reply that lacks the needed parts becomes a
 * UsageError that quotes both the command and the reply. Every public parser starts with
 * afterLabel. The number parsers go on through numberText and from_chars, which must consume the
 * whole token, while the text parser cuts at the first ';'.
 */
#include "commands/amplifier_reply.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "base/errors.h"

namespace valdane {

namespace {

// The reply as a quoted text, with anything unprintable escaped.
std::string quoted(std::string_view text) {
    // Quotes and backslashes get a backslash, and control bytes and DEL become \xNN, so a tab
    // shows as \x09.
    std::string out = "\"";
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20 || u == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", u);
            out += buf;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

[[noreturn]] void unreadable(std::string_view command, std::string_view reply, const char* why) {
    // An empty reply is reported as no answer at all, not as an unreadable one.
    if (reply.empty())
        throw UsageError("The amplifier did not answer " + quoted(command) + " within 0.5 s: nothing arrived.");
    throw UsageError("The amplifier's reply to " + quoted(command) + " cannot be read (" + why +
                     "): " + quoted(reply));
}

// The text after the first blank.
std::string_view afterLabel(std::string_view command, std::string_view reply) {
    const std::size_t blank = reply.find(' ');
    if (blank == std::string_view::npos) unreadable(command, reply, "no blank after its label");
    return reply.substr(blank + 1);
}

// The number's text: after the label, up to the next blank, without surrounding line ends.
std::string_view numberText(std::string_view command, std::string_view reply) {
    std::string_view value = afterLabel(command, reply);
    // The value stops at the next blank; with no further blank, the rest of the reply is kept.
    value = value.substr(0, value.find(' '));
    const char* space = " \t\r\n\v\f";
    const std::size_t first = value.find_first_not_of(space);
    if (first == std::string_view::npos) unreadable(command, reply, "no number after its label");
    // Only ' ' splits the value, so tabs and line ends are trimmed here: "V 12.5\r\n" gives
    // "12.5".
    value = value.substr(first, value.find_last_not_of(space) - first + 1);
    // from_chars rejects a leading '+', so it is dropped. "+-3" and a lone "+" keep it and
    // therefore fail.
    if (value.front() == '+' && value.size() > 1 && value[1] != '-') value.remove_prefix(1);
    return value;
}

template <class T>
T parseNumber(std::string_view command, std::string_view reply, const char* kind) {
    const std::string_view text = numberText(command, reply);
    T value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // "12abc" fails because the token is not fully consumed, "12.5" fails as a whole number, and
    // an out-of-range value fails through its error code.
    if (error != std::errc() || end != text.data() + text.size()) unreadable(command, reply, kind);
    return value;
}

}  // namespace

long long parseAmplifierWhole(std::string_view command, std::string_view reply) {
    return parseNumber<long long>(command, reply, "its value is no whole number");
}

double parseAmplifierReal(std::string_view command, std::string_view reply) {
    return parseNumber<double>(command, reply, "its value is no number");
}

std::string parseAmplifierText(std::string_view command, std::string_view reply) {
    const std::string_view text = afterLabel(command, reply);
    // The text may contain blanks and is not trimmed: "N ab cd;x" gives "ab cd".
    const std::size_t end = text.find(';');
    if (end == std::string_view::npos) unreadable(command, reply, "no \";\" after its value");
    return std::string(text.substr(0, end));
}

}  // namespace valdane
