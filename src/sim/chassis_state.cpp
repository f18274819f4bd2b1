/*
 * Simulates a chassis controller that speaks a text protocol of ";"-ended lines. consume() cuts
 * complete lines off the front of a buffer, logs them, and hands each to answer(). answer()
 * handles "pass" and "quiet" itself, and sends "byp" frame lines, once the password has passed, to
 * frameLine(). frameLine() parses seven comma-separated fields, encodes a request frame for the
 * unit in the given slot, and formats that unit's reply as hex. It can also spoil the reply with
 * the next queued one-shot fault.
 */
#include "sim/chassis_state.h"

#include <cstdio>
#include <stdexcept>

#include "link/frame_codec.h"
#include "register_model/catalogue.h"

namespace valdane::sim {

namespace {

// The terminator added to each normal reply line.
constexpr const char* kEnd = ";\r\n";

std::string trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\r' || s.front() == '\n')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
    return std::string(s);
}

// A decimal or hexadecimal field of a frame line; -1 when it is not one.
long field(std::string_view text, int base) {
    // Accepts one to eight digits. Signs, blanks and empty fields all give -1.
    if (text.empty() || text.size() > 8) return -1;
    long v = 0;
    for (char c : text) {
        int d = -1;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        if (d < 0) return -1;
        v = v * base + d;
    }
    return v;
}

std::string hexList(const Bytes& bytes, const char* format) {
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        char buf[8];
        // The format is applied to each byte cast to unsigned char, so a byte with the high bit
        // set still prints as two hex digits.
        std::snprintf(buf, sizeof buf, format, static_cast<unsigned char>(bytes[i]));
        if (i) out += ',';
        out += buf;
    }
    return out;
}

}  // namespace

ChassisState::ChassisState(const ChassisOptions& options) : options_(options) {
    // Units fill slots 1 to units, and each is stored at index slot - 1.
    for (unsigned i = 0; i < options_.units; ++i) {
        Options unit = options_.unit;
        unit.seed += i;  // each laser has noise of its own
        units_.push_back(std::make_unique<ModuleState>(unit));
    }
}

ModuleState& ChassisState::unit(unsigned slot) {
    if (slot < 1 || slot > units_.size()) throw std::out_of_range("no unit in slot " + std::to_string(slot));
    return *units_[slot - 1];
}

// Shares the range check of the non-const overload.
const ModuleState& ChassisState::unit(unsigned slot) const { return const_cast<ChassisState*>(this)->unit(slot); }

Bytes ChassisState::consume(Bytes& pending) {
    Bytes out;
    // Text after the last ";" stays in pending for the next call.
    for (std::size_t end = pending.find(';'); end != Bytes::npos; end = pending.find(';')) {
        const std::string line = trimmed(std::string_view(pending).substr(0, end));
        pending.erase(0, end + 1);
        lines_.push_back(line);
        out += answer(line);
        // The echo is sent after the answer to the same line.
        if (options_.echo_pass && line.rfind("pass ", 0) == 0) out += line + kEnd;
    }
    return out;
}

Bytes ChassisState::answer(const std::string& line) {
    const std::size_t blank = line.find(' ');
    const std::string word = line.substr(0, blank);
    const std::string rest = blank == std::string::npos ? std::string() : trimmed(std::string_view(line).substr(blank + 1));
    if (word == "pass") {
        // A wrong password gets no answer, so the host sees a unit that is not responding, or
        // (a controller that says so) an error line.
        if (rest != options_.password) return options_.refuse ? std::string("Error: wrong password") + kEnd : Bytes();
        passed_ = true;
        return std::string("Pass accepted") + kEnd;
    }
    // A quiet line with any other argument falls through to the unknown-command error.
    if (word == "quiet" && (rest == "1" || rest == "0")) {
        quiet_ = rest == "1";
        return std::string(quiet_ ? "Quiet on" : "Quiet off") + kEnd;
    }
    // Before a correct pass, byp lines get no answer at all.
    if (word == "byp") return passed_ ? frameLine(rest) : Bytes();
    return std::string("Error: unknown command") + kEnd;
}

Bytes ChassisState::frameLine(std::string_view text) {
    std::vector<std::string_view> f;
    for (std::size_t from = 0;;) {
        const std::size_t comma = text.find(',', from);
        f.push_back(text.substr(from, comma == std::string_view::npos ? std::string_view::npos : comma - from));
        if (comma == std::string_view::npos) break;
        from = comma + 1;
    }
    // Any count other than seven fields leaves every value at -1, which gives the bad-line error.
    // The fields are, in order: chassis, slot, device, access, address (hex), high data byte
    // (hex), low data byte (hex).
    const long chassis = f.size() == 7 ? field(f[0], 10) : -1, slot = f.size() == 7 ? field(f[1], 10) : -1;
    const long device = f.size() == 7 ? field(f[2], 10) : -1, access = f.size() == 7 ? field(f[3], 10) : -1;
    const long address = f.size() == 7 ? field(f[4], 16) : -1;
    const long high = f.size() == 7 ? field(f[5], 16) : -1, low = f.size() == 7 ? field(f[6], 16) : -1;
    if (chassis < 0 || slot < 0 || device < 0 || access < 0 || access > 1 || address < 0 || address > 255 || high < 0 ||
        high > 255 || low < 0 || low > 255)
        return std::string("Error: bad byp line") + kEnd;
    // Units that are not there stay silent, as an empty slot does.
    if (chassis != 1 || device != 1 || slot < 1 || static_cast<std::size_t>(slot) > units_.size()) return {};

    ModuleState& u = unit(static_cast<unsigned>(slot));
    const Bytes reply = u.handle(encodeRequest(static_cast<unsigned>(address), static_cast<unsigned>(high << 8 | low), access == 1),
                                 u.baud());
    // A reply of the wrong size is dropped silently, and no queued fault is used up.
    if (reply.size() != kFrameSize) return {};
    const ReplyFrame r = decodeReply(reply);

    std::string text_out;
    if (r.status == ReplyStatus::AEA && r.data > 0 && !r.communication_error) {
        // The controller reads the value out itself and sends its bytes inline.
        Bytes value;
        // Each AEA_EAR read gives two bytes, so a length of 5 takes 3 reads, and the sixth byte is
        // then cut off by the resize.
        for (unsigned i = 0; i < (r.data + 1) / 2; ++i) {
            const ReplyFrame w = decodeReply(u.handle(encodeRequest(reg::AEA_EAR, 0, false), u.baud()));
            value.push_back(static_cast<char>(w.data >> 8));
            value.push_back(static_cast<char>(w.data & 0xFF));
        }
        value.resize(r.data);
        if (value.size() < 3) value.resize(3, '\0');  // a long line carries at least 3 bytes
        char head[16];
        // The head holds the reply's first byte in upper-case hex and the register address in
        // lower case.
        std::snprintf(head, sizeof head, "%02X,%02x,", static_cast<unsigned char>(reply[0]), r.address);
        text_out = head + hexList(value, "%02x");
    } else {
        text_out = hexList(reply, "%02X");
    }

    // A fault is taken from the queue only when a reply line is actually formed.
    if (faults_.empty()) return text_out + kEnd;
    const ChassisFault fault = faults_.front();
    faults_.pop_front();
    switch (fault) {
        case ChassisFault::None: return text_out + kEnd;
        case ChassisFault::Silence: return {};
        case ChassisFault::CutOff: return text_out.substr(0, text_out.size() / 2);
        case ChassisFault::BadField: {  // the register field: x of a long line is never looked at
            const std::size_t first = text_out.find(','), second = text_out.find(',', first + 1);
            // Replaces the second field with "zz", keeping the rest of the line.
            return text_out.substr(0, first + 1) + "zz" + text_out.substr(second) + kEnd;
        }
        // Keeps the text before the second comma, which leaves two fields.
        case ChassisFault::FewCommas: return text_out.substr(0, text_out.find(',', text_out.find(',') + 1)) + kEnd;
        case ChassisFault::BadChecksum: {
            Bytes spoilt = reply;
            // Flips bits of the first reply byte and always sends the short form, even when a long
            // line would have been sent.
            spoilt[0] = static_cast<char>(spoilt[0] ^ 0x50);
            return hexList(spoilt, "%02X") + kEnd;
        }
    }
    return {};
}

}  // namespace valdane::sim
