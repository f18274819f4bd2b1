/*
 * Turns an amplifier reply into a whole number, a real number or a text for one query. All three
 * public parsers go through afterLabel. It upper-cases the label before the first blank or ";",
 * refuses "ERR..." replies and replies whose label belongs to another query in kAmplifierQueries,
 * and returns what follows the blank. numberText trims that to one token for std::from_chars,
 * while parseAmplifierText cuts it at the first ";". Every failure is a UsageError that shows both
 * the command and the reply through quoted.
 */
#include "commands/families/amplifier_reply.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "base/errors.h"

namespace valdane {

namespace {

// The reply as a quoted text, with anything unprintable escaped.
std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        // Quote and backslash get a backslash first, so a quote inside the reply cannot end the
        // quoted text early.
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20 || u == 0x7F) {
            char buf[8];
            // Control bytes become four visible characters, e.g. a carriage return 0x0D shows as
            // \x0d; the 8-byte buffer holds those four plus the terminator.
            std::snprintf(buf, sizeof buf, "\\x%02x", u);
            out += buf;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// Marked noreturn so callers can use it as the last step of a failed branch. An empty reply gets
// its own message because the read returned nothing at all.
[[noreturn]] void unreadable(std::string_view command, std::string_view reply, const char* why) {
    if (reply.empty())
        throw UsageError("The amplifier did not answer " + quoted(command) + " within 0.5 s: nothing arrived.");
    throw UsageError("The amplifier's reply to " + quoted(command) + " cannot be read (" + why +
                     "): " + quoted(reply));
}

// The label of the reply (the text before its first blank, without line ends around it), upper case.
std::string labelOf(std::string_view reply, std::size_t blank) {
    // With no blank, blank is npos and substr takes the whole reply as the label.
    std::string_view label = reply.substr(0, blank);
    const char* space = " \t\r\n\v\f";
    const std::size_t first = label.find_first_not_of(space);
    label = first == std::string_view::npos ? std::string_view() : label.substr(first);
    std::string out;
    for (char c : label) out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    return out;
}

// Whether the label is one that answers another query and not this one.
bool answersAnother(const AmplifierQuery& query, std::string_view label) {
    const auto knows = [&](const AmplifierQuery& q) {
        return std::find(q.labels.begin(), q.labels.end(), label) != q.labels.end();
    };
    // An empty label, as from a reply that starts with a blank, is never judged foreign. Because
    // of this check the "" entry in kModelQuery's labels never matches anything.
    if (label.empty() || knows(query)) return false;
    return std::any_of(kAmplifierQueries.begin(), kAmplifierQueries.end(),
                       [&](const AmplifierQuery* other) { return knows(*other); });
}

// The text after the first blank, unless the label shows that the reply answers another query.
std::string_view afterLabel(const AmplifierQuery& query, std::string_view reply) {
    const std::string_view command = query.command;
    const std::size_t blank = reply.find(' ');
    // The label ends at whichever comes first, blank or ";", so "ERR3;" gives the label "ERR3" and
    // not "ERR3;".
    const std::string label = labelOf(reply, std::min(blank, reply.find(';')));
    if (label.rfind("ERR", 0) == 0)
        throw UsageError("The amplifier refused " + quoted(command) + ": it answered " + quoted(reply) +
                         ". Check that the port leads to the amplifier and that it is ready, then ask again.");
    // This test follows the ERR test, so an error reply without a blank still gets the refusal
    // message.
    if (blank == std::string_view::npos) unreadable(command, reply, "no blank after its label");
    // Example: "PW 3.2 ..." to the power query has the label "PW", which no query lists, so "3.2
    // ..." is returned. "WL 1550 ..." to the power query matches a wavelength label and is
    // refused.
    if (!answersAnother(query, label)) return reply.substr(blank + 1);
    throw UsageError("The amplifier's reply " + quoted(reply) + " does not answer " + quoted(command) +
                     " (it is labelled for another query). Ask again; if this repeats, check that no other "
                     "program uses the amplifier's port.");
}

// The number's text: after the label, up to the next blank, without surrounding line ends.
std::string_view numberText(const AmplifierQuery& query, std::string_view reply) {
    std::string_view value = afterLabel(query, reply);
    value = value.substr(0, value.find(' '));
    const char* space = " \t\r\n\v\f";
    const std::size_t first = value.find_first_not_of(space);
    if (first == std::string_view::npos) unreadable(query.command, reply, "no number after its label");
    value = value.substr(first, value.find_last_not_of(space) - first + 1);
    // std::from_chars rejects a leading "+", so it is dropped: "+5" becomes "5". A lone "+" and
    // "+-5" are left as they are and fail the parse.
    if (value.front() == '+' && value.size() > 1 && value[1] != '-') value.remove_prefix(1);
    return value;
}

template <class T>
T parseNumber(const AmplifierQuery& query, std::string_view reply, const char* kind) {
    const std::string_view text = numberText(query, reply);
    T value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole token must be consumed, so "12x" is refused rather than read as 12. An
    // out-of-range value also gives a nonzero error and is refused.
    if (error != std::errc() || end != text.data() + text.size()) unreadable(query.command, reply, kind);
    return value;
}

}  // namespace

long long parseAmplifierWhole(const AmplifierQuery& query, std::string_view reply) {
    return parseNumber<long long>(query, reply, "its value is no whole number");
}

double parseAmplifierReal(const AmplifierQuery& query, std::string_view reply) {
    return parseNumber<double>(query, reply, "its value is no number");
}

std::string parseAmplifierText(const AmplifierQuery& query, std::string_view reply) {
    // Blanks inside the value are kept: "MODEL X 1;" gives "X 1".
    const std::string_view text = afterLabel(query, reply);
    const std::size_t end = text.find(';');
    if (end == std::string_view::npos) unreadable(query.command, reply, "no \";\" after its value");
    return std::string(text.substr(0, end));
}

}  // namespace valdane
