/*
 * Serves the text-command amplifier. The PtyServer hands received bytes to answer(), which cuts
 * complete ";"-ended commands off the front, logs each one and asks AmplifierState::handle() for
 * the reply under the mutex. The test hooks (silence, one replacement reply, one delay) are read
 * and cleared under that same lock, so each replacement and each delay applies to a single reply.
 * Late replies go through server_->later(), together with anything answered before them in the
 * same batch.
 */
#include "sim/virtual_amplifier.h"

#include <cstdio>
#include <string>
#include <vector>
#include <utility>

namespace valdane::sim {

namespace {

// A set command must begin with exactly this text, trailing blank included; the digits run from
// here to the final ";".
constexpr std::string_view kSetWavelength = ":SYSTEM:WAVELENTH ";

// What a host hears when the amplifier answers at another rate than the line's.
constexpr std::string_view kGarbled = "\xA5\x5A\xC3";

}  // namespace

std::optional<AmplifierLabels> parseAmplifierLabels(std::string_view text) {
    std::vector<std::string> parts;
    for (std::size_t start = 0;;) {
        const std::size_t comma = text.find(',', start);
        // Each part runs to the next comma or to the end. So "a,,b,c" yields an empty part, and a
        // trailing comma yields an empty last part; both are rejected below.
        parts.emplace_back(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    if (parts.size() != 4) return std::nullopt;
    for (const std::string& label : parts) {
        if (label.empty() || label.size() > 32) return std::nullopt;
        for (char c : label) {
            const auto u = static_cast<unsigned char>(c);
            // Refuses control characters, the blank, DEL, bytes above 0x7F and ";". A comma cannot
            // occur, since the text was split on it.
            if (u <= ' ' || u >= 0x7F || c == ';') return std::nullopt;
        }
    }
    return AmplifierLabels{parts[0], parts[1], parts[2], parts[3]};
}

std::string AmplifierState::handle(std::string_view command) {
    const AmplifierLabels& labels = options_.labels;
    if (command == ":SYSTEM:WAVELENGTH ?;")
        return labels.wavelength + " " + std::to_string(options_.wavelength) + " nm;";
    if (command == ":SYSTEM:POWER ?;") {
        char text[64];
        // 12.5 prints as "PWR 12.50 dBm;".
        std::snprintf(text, sizeof text, " %.2f dBm;", options_.power);
        return labels.power + text;
    }
    if (command == ":SYSTEM:CONFIG:SERIAL ?;") return labels.serial + " " + options_.serial + ";";
    if (command == ":SYSTEM:CONFIG:MODEL ?;") return labels.model + " " + options_.model + ";";
    if (command.starts_with(kSetWavelength)) {
        // Leaves off the command's last byte, the ";" that answer() cut at.
        const std::string_view digits = command.substr(kSetWavelength.size(), command.size() - kSetWavelength.size() - 1);
        // Up to five digits, so std::stoul cannot overflow. ":SYSTEM:WAVELENTH 1560;" sets 1560;
        // no digits, or any other character, falls through to ERR.
        if (!digits.empty() && digits.size() <= 5 && digits.find_first_not_of("0123456789") == std::string_view::npos) {
            options_.wavelength = static_cast<unsigned>(std::stoul(std::string(digits)));
            return {};
        }
    }
    // An unknown command comes back whole after "ERR ", for example "ERR :FOO;".
    return "ERR " + std::string(command);
}

VirtualAmplifier::VirtualAmplifier(AmplifierOptions options) : state_(options) {
    // No gap: a command ends at its ";", not when the bytes pause; answer() bounds the noise.
    server_ = std::make_unique<PtyServer>(
        "Virtual amplifier", AmplifierState::kBaud, std::chrono::milliseconds(0),
        [this](Bytes& pending, unsigned line_baud) { return answer(pending, line_baud); }, nullptr,
        options.pace);
}

// Stopping the server thread first means answer() no longer runs while the members it uses are
// being destroyed.
VirtualAmplifier::~VirtualAmplifier() { server_->stop(); }

unsigned VirtualAmplifier::wavelength() const {
    std::lock_guard lock(mutex_);
    return state_.wavelength();
}

std::vector<std::string> VirtualAmplifier::commands() const {
    std::lock_guard lock(mutex_);
    return commands_;
}

void VirtualAmplifier::clearCommands() {
    std::lock_guard lock(mutex_);
    commands_.clear();
}

void VirtualAmplifier::replaceNextReply(std::string bytes) {
    std::lock_guard lock(mutex_);
    next_reply_ = std::move(bytes);
}

void VirtualAmplifier::setSilent(bool silent) {
    std::lock_guard lock(mutex_);
    silent_ = silent;
}

void VirtualAmplifier::delayNextReply(std::chrono::milliseconds pause) {
    std::lock_guard lock(mutex_);
    next_delay_ = pause;
}

Bytes VirtualAmplifier::answer(Bytes& pending, unsigned line_baud) {
    Bytes replies;
    for (std::size_t end; (end = pending.find(';')) != Bytes::npos;) {
        const std::string command = pending.substr(0, end + 1);
        pending.erase(0, end + 1);
        std::string reply;
        std::chrono::milliseconds delay{0};
        {
            std::lock_guard lock(mutex_);
            commands_.push_back(command);
            reply = state_.handle(command);
            // The command is logged even when silent. A command with no reply, such as a
            // wavelength set, uses up neither the replacement nor the delay; continue also
            // releases the lock.
            if (reply.empty() || silent_) continue;
            if (next_reply_) reply = *std::exchange(next_reply_, std::nullopt);
            delay = std::exchange(next_delay_, std::chrono::milliseconds(0));
        }
        // At a wrong line rate even a replacement reply turns into the garbled bytes, but a
        // pending delay still applies to them.
        if (line_baud != AmplifierState::kBaud) reply = kGarbled;
        if (delay.count() > 0) {
            // A late reply: what was answered before it goes first, and everything after it
            // follows it in order.
            if (!replies.empty()) server_->later(std::chrono::milliseconds(0), std::exchange(replies, {}));
            server_->later(delay, std::move(reply));
            continue;
        }
        // Replies due at once gather here and go out together when the batch is done.
        replies += reply;
    }
    // A line that never ends in ";" is noise: keep its tail bounded.
    if (pending.size() > 4096) pending.erase(0, pending.size() - 256);
    return replies;
}

}  // namespace valdane::sim
