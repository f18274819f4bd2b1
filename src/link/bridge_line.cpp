/*
 * Builds and reads the chassis controller's text lines: the pass line with its password, the "byp"
 * frame line made from a unit text and a request, and the reply line parsed back into 4 frame
 * bytes plus, for the long form, a payload. Error texts quote lines through quotedLine, which
 * masks the password first with maskPassword, and bridgePassRefused judges the controller's answer
 * to the pass line.
 */
#include "link/bridge_line.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/errors.h"
#include "link/frame_codec.h"

namespace valdane {

namespace {

[[noreturn]] void notAReply(std::string_view line, const std::string& why) {
    // The quoted text is the line as it arrived, before carriage returns and line feeds are
    // dropped.
    throw UsageError("The chassis controller's reply " + quotedLine(line) + " is not a reply line: " + why + ".");
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

char hexByte(std::string_view line, std::string_view field) {
    const std::string_view digits = trimmed(field);
    if (digits.empty()) notAReply(line, "a field is empty");
    unsigned value = 0;
    for (char c : digits) {
        const int d = hexDigit(c);
        if (d < 0) notAReply(line, "\"" + std::string(digits) + "\" is not a hexadecimal byte");
        value = value * 16 + static_cast<unsigned>(d);
        // Checked after every digit, so leading zeros pass ("00ff" is 255) while "100" fails at
        // its third digit with the value 256.
        if (value > 255) notAReply(line, "\"" + std::string(digits) + "\" is above 0xff");
    }
    return static_cast<char>(value);
}

}  // namespace

std::string bridgePassword() {
    const char* set = std::getenv("VALDANE_BRIDGE_PASSWORD");
    return set != nullptr && *set != '\0' ? set : "marigold";
}

std::string bridgePassLine() { return "pass " + bridgePassword() + ";"; }

std::string bridgeUnitNumber(long long n) { return std::to_string(n); }

std::string bridgeUnitNumber(double n) {
    if (!std::isfinite(n)) throw ValueError("A chassis, slot or device number must be finite.");
    // printf rounds in the current rounding mode, which is to nearest with halves to even.
    char buf[400];
    // The widest finite double printed without fraction digits has 309 digits, so 400 bytes hold
    // any result with its sign.
    std::snprintf(buf, sizeof buf, "%.0f", n);
    return buf;
}

std::string bridgeFrameLine(std::string_view unit, unsigned address, unsigned data, bool write) {
    if (address > 0xFF || data > 0xFFFF) throw ValueError(kExceedsLength);
    // ",a,rr,hh,ll;" by hand: every frame line goes through here.
    static constexpr char kHex[] = "0123456789abcdef";
    const unsigned bytes[3] = {address, data >> 8, data & 0xFF};
    // The 12 bytes are ",", the access digit, then ",hh" for the address, the data's high byte and
    // its low byte, then ";": address 0x30, data 0x1234 and a write give ",1,30,12,34;", and unit
    // "1,3,1" makes "byp 1,3,1,1,30,12,34;".
    char tail[12] = {',', write ? '1' : '0'};
    for (int i = 0; i < 3; ++i) {
        tail[2 + 3 * i] = ',';
        tail[3 + 3 * i] = kHex[bytes[i] >> 4];
        tail[4 + 3 * i] = kHex[bytes[i] & 0xF];
    }
    tail[11] = ';';
    std::string line;
    line.reserve(4 + unit.size() + sizeof tail);
    line += "byp ";
    line += unit;
    line.append(tail, sizeof tail);
    return line;
}

BridgeReply parseBridgeReply(std::string_view line) {
    std::string text;
    text.reserve(line.size());
    for (char c : line)
        if (c != '\r' && c != '\n') text.push_back(c);
    if (text.empty()) notAReply(line, "nothing arrived");
    // Only the text before the first ";" is split into fields; whatever follows it is ignored.
    const std::size_t end = text.find(';');
    if (end == std::string::npos) notAReply(line, "it has no closing \";\"");

    std::vector<std::string_view> fields;
    const std::string_view body = std::string_view(text).substr(0, end);
    std::size_t from = 0;
    for (;;) {
        const std::size_t comma = body.find(',', from);
        // The last piece takes the rest of the body, so n commas always give n+1 fields, empty
        // ones included; an empty field then fails in hexByte.
        fields.push_back(body.substr(from, comma == std::string_view::npos ? std::string_view::npos : comma - from));
        if (comma == std::string_view::npos) break;
        from = comma + 1;
    }

    BridgeReply reply;
    // More than 4 fields leave at least 3 payload bytes, since the first two fields are x and the
    // register.
    if (fields.size() > 4) {
        // Long form: x (not used), the register, then the value's bytes.
        reply.long_form = true;
        const char address = hexByte(line, fields[1]);
        for (std::size_t i = 2; i < fields.size(); ++i) reply.payload.push_back(hexByte(line, fields[i]));
        reply.frame = encodeReply(false, ReplyStatus::AEA, static_cast<unsigned char>(address), 0);
        return reply;
    }
    if (fields.size() < 4)
        notAReply(line, "it has " + std::to_string(fields.size() - 1) + " commas where a reply has at least 3");
    for (std::string_view f : fields) reply.frame.push_back(hexByte(line, f));
    return reply;
}

std::string maskPassword(std::string_view text) {
    static constexpr std::string_view kMask = "********";
    std::string out(text);
    const std::string password = bridgePassword();
    // Searching resumes after the inserted mask, so each replacement moves forward through the
    // text.
    for (std::size_t at = out.find(password); !password.empty() && at != std::string::npos;
         at = out.find(password, at + kMask.size()))
        out.replace(at, password.size(), kMask);
    static constexpr std::string_view kPass = "pass ";
    for (std::size_t at = out.find(kPass); at != std::string::npos; at = out.find(kPass, at + 1)) {
        // Only where a line begins: "pass" inside a word or a sentence is left alone.
        if (at > 0 && out[at - 1] != ';' && out[at - 1] != '\r' && out[at - 1] != '\n') continue;
        const std::size_t from = at + kPass.size();
        const std::size_t end = std::min(out.find_first_of(";\r\n", from), out.size());
        // An argument already masked by the first loop, as in "pass ********;", is left as it is;
        // otherwise "pass abc;" becomes "pass ********;".
        if (out.compare(from, end - from, kMask) != 0) out.replace(from, end - from, kMask);
    }
    return out;
}

namespace {

std::string lowerCase(std::string_view text) {
    std::string out;
    for (char c : text) out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    return out;
}

}  // namespace

bool bridgePassRefused(std::string_view answer) {
    const std::string text = lowerCase(answer);
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return false;
    std::size_t word_end = first;
    while (word_end < text.size() && std::isalpha(static_cast<unsigned char>(text[word_end]))) ++word_end;
    const std::string_view word = std::string_view(text).substr(first, word_end - first);
    if (word == "error" || word == "err") return true;
    const auto says = [&](const char* w) { return text.find(w) != std::string::npos; };
    if (says("denied") || says("rejected")) return true;
    // Each word is matched as a substring anywhere in the lower-cased answer, not as a whole word.
    return says("password") && (says("wrong") || says("invalid") || says("incorrect") || says("bad"));
}

std::string quotedLine(std::string_view raw, std::size_t limit) {
    // Masking comes before the cut, so a password that crosses the limit is still hidden.
    const std::string masked = maskPassword(raw);
    const std::string_view line = masked;
    std::string out = "\"";
    std::size_t shown = 0;
    for (char c : line) {
        // `limit` counts input characters, not escaped output; a line of exactly `limit`
        // characters shows whole, one more is cut and gets "...".
        if (shown++ == limit) {
            out += "...";
            break;
        }
        const auto u = static_cast<unsigned char>(c);
        if (c == '\r') out += "\\r";
        else if (c == '\n') out += "\\n";
        else if (c == '"' || c == '\\') (out += '\\') += c;
        else if (u >= 0x20 && u < 0x7F) out += c;
        else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", u);
            out += buf;
        }
    }
    return out + "\"";
}

}  // namespace valdane
