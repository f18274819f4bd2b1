// Bridge mode of the link: connecting through a chassis controller and the frame line of a request.
#include <algorithm>
#include <chrono>

#include "base/errors.h"
#include "link/bridge_line.h"
#include "link/itla.h"

namespace valdane {

namespace {

// A reply line without the line ends and blanks around it.
std::string trimmedLine(std::string_view line) {
    const std::size_t first = line.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    return std::string(line.substr(first, line.find_last_not_of(" \t\r\n") - first + 1));
}

}  // namespace

Value ITLA::connectOrlo(const PortDesignation& port, const Value& chassis, const Value& slot, const Value& device) {
    std::lock_guard g(lock_);
    PublishOnExit published(*this);
    const std::string unit = BridgeAddress::unitText(chassis, slot, device);
    address_.set(chassis, slot, device);
    bridge_.setUnit(unit);
    baud_ = kBridgeBaud;
    if (auto invalid = openPort(port, kBridgeBaud)) return *invalid;
    // The pass line is written without any trace: it carries the password.
    const std::string pass_line = bridgePassLine();
    transport().writeText(*link_, pass_line);
    LinkTap* const t = tap();  // a recording sees the pass line masked
    if (t) tapText(*t, LinkKind::Controller, LinkDirection::ToDevice, pass_line);
    const auto deadline = std::chrono::steady_clock::now() + bridge_.lineTimeout();
    const auto left = [&] {
        return std::max(std::chrono::milliseconds(0), std::chrono::ceil<std::chrono::milliseconds>(
                                                          deadline - std::chrono::steady_clock::now()));
    };
    Bytes answer = bridge_.readLine(*link_, left());
    if (t && !answer.empty()) tapText(*t, LinkKind::Controller, LinkDirection::FromDevice, answer);
    // A controller that echoes what it hears sends the pass line back first: that is no answer.
    if (trimmedLine(answer) == pass_line) {
        answer = bridge_.readLine(*link_, left());
        if (t && !answer.empty()) tapText(*t, LinkKind::Controller, LinkDirection::FromDevice, answer);
    }
    if (answer.find(';') == Bytes::npos) {
        disconnect();
        return pair(0, "Unit not responding");
    }
    if (bridgePassRefused(answer)) {
        disconnect();
        return pair(0, "Password refused: the chassis controller answered " + quotedLine(trimmedLine(answer)) +
                           ". Set VALDANE_BRIDGE_PASSWORD to the controller's password and connect again.");
    }
    calvix_ = 1;
    reply_ = LinkReport::Reply::Answered;
    return pair(static_cast<long long>(kBridgeBaud), "Calvix/Orlo Connected");
}

std::string ITLA::writeStringCalvix(long long address, long long data, const Value& mode) const {
    if (address < 0 || address > 0xFF || data < 0 || data > 0xFFFF) throw ValueError(kExceedsLength);
    const bool write = mode.is<std::string>() && mode.as<std::string>() == "WRITE";
    std::lock_guard g(lock_);
    return bridge_.frameLine(static_cast<unsigned>(address), static_cast<unsigned>(data), write);
}

Bytes ITLA::readStringCalvix(std::string_view text) {
    std::lock_guard g(lock_);
    return bridge_.parse(text);
}

}  // namespace valdane
