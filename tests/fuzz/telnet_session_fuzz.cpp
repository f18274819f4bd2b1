// What an RFC 2217 server sends, as the Telnet side of the port takes it: whatever the bytes and
// however they are cut into pieces, the same data, answers and replies come out, the data is never
// longer than the input, every answer is one whole option reply, and what the port stores stays
// within its limits. Line data encoded by one session comes back unchanged through another.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <string>
#include <string_view>

#include "link/network/telnet_session.h"

using valdane::Bytes;
using valdane::telnet::TelnetSession;
namespace telnet = valdane::telnet;

namespace {

struct Outcome {
    Bytes data;
    std::string answers;
    std::deque<telnet::ComPortReply> replies;
    TelnetSession::ComPort comPort;
};

Outcome run(std::string_view input, std::size_t piece) {
    TelnetSession s;
    s.opening();
    Outcome o;
    for (std::size_t at = 0; at < input.size(); at += piece) {
        s.receive(input.substr(at, piece), o.data);
        o.answers += s.takeAnswers();
        for (auto& reply : s.takeComPortReplies()) o.replies.push_back(std::move(reply));
    }
    o.comPort = s.comPort();
    return o;
}

// Both sides in binary mode, as after a server's usual greeting.
TelnetSession binarySession() {
    TelnetSession s;
    s.opening();
    Bytes ignored;
    const unsigned char greeting[] = {telnet::kIac, telnet::kDo, telnet::kBinary, telnet::kIac, telnet::kWill, telnet::kBinary};
    s.receive(std::string_view(reinterpret_cast<const char*>(greeting), sizeof greeting), ignored);
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t piece = 1 + data[0] % 16;
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);

    const Outcome whole = run(input, input.size() + 1);
    const Outcome cut = run(input, piece);
    if (whole.data != cut.data || whole.answers != cut.answers || whole.comPort != cut.comPort) std::abort();
    // Taken piece by piece, no reply is dropped; taken at the end, only the newest kReplyLimit are
    // kept: those are the last ones of the pieces' replies.
    if (whole.replies.size() > TelnetSession::kReplyLimit || whole.replies.size() > cut.replies.size()) std::abort();
    if (cut.replies.size() > whole.replies.size() && whole.replies.size() != TelnetSession::kReplyLimit) std::abort();
    const std::size_t skipped = cut.replies.size() - whole.replies.size();
    for (std::size_t i = 0; i < whole.replies.size(); ++i) {
        const telnet::ComPortReply& w = whole.replies[i];
        const telnet::ComPortReply& c = cut.replies[skipped + i];
        if (w.command != c.command || w.value != c.value) std::abort();
    }
    if (whole.data.size() > input.size()) std::abort();
    if (whole.answers.size() % 3 != 0) std::abort();
    for (std::size_t i = 0; i < whole.answers.size(); i += 3) {
        const auto iac = static_cast<unsigned char>(whole.answers[i]);
        const auto verb = static_cast<unsigned char>(whole.answers[i + 1]);
        if (iac != telnet::kIac || verb < telnet::kWill || verb > telnet::kDont) std::abort();
    }
    for (const auto& reply : whole.replies)
        if (reply.value.size() >= TelnetSession::kSubnegotiationLimit) std::abort();

    const TelnetSession sender = binarySession();
    TelnetSession receiver = binarySession();
    Bytes back;
    receiver.receive(sender.encode(input), back);
    if (back != input || !receiver.takeAnswers().empty() || !receiver.takeComPortReplies().empty()) std::abort();
    return 0;
}
