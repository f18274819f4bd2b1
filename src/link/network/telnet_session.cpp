#include "link/network/telnet_session.h"

namespace valdane::telnet {

namespace {

constexpr unsigned char kCr = '\r';
constexpr unsigned char kNul = 0;

bool wantedHere(unsigned char option) {
    return option == kBinary || option == kSuppressGoAhead || option == kComPortOption;
}

bool wantedThere(unsigned char option) { return option == kBinary || option == kSuppressGoAhead; }

void appendDoubled(std::string& out, std::string_view bytes) {
    for (char c : bytes) {
        out.push_back(c);
        if (static_cast<unsigned char>(c) == kIac) out.push_back(c);
    }
}

}  // namespace

std::string TelnetSession::opening() {
    std::string out;
    for (unsigned char option : {kComPortOption, kBinary, kSuppressGoAhead}) {
        if (local_[option] == Side::No) {
            local_[option] = Side::WantYes;
            out += {static_cast<char>(kIac), static_cast<char>(kWill), static_cast<char>(option)};
        }
    }
    for (unsigned char option : {kBinary, kSuppressGoAhead}) {
        if (remote_[option] == Side::No) {
            remote_[option] = Side::WantYes;
            out += {static_cast<char>(kIac), static_cast<char>(kDo), static_cast<char>(option)};
        }
    }
    return out;
}

void TelnetSession::receive(std::string_view bytes, Bytes& data) {
    for (char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        switch (stage_) {
            case Stage::Data:
                dataByte(byte, data);
                break;
            case Stage::CarriageReturn:
                // Without binary mode the server sends a CR as CR NUL and a line end as CR LF.
                stage_ = Stage::Data;
                if (byte == kNul) {
                    data.push_back(static_cast<char>(kCr));
                } else {
                    data.push_back(static_cast<char>(kCr));
                    dataByte(byte, data);
                }
                break;
            case Stage::Iac:
                command(byte);
                if (byte == kIac) data.push_back(static_cast<char>(kIac));
                break;
            case Stage::Option:
                negotiate(verb_, byte);
                stage_ = Stage::Data;
                break;
            case Stage::SubOption:
                sub_option_ = byte;
                sub_.clear();
                sub_overflow_ = false;
                stage_ = Stage::Sub;
                break;
            case Stage::Sub:
                if (byte == kIac) {
                    stage_ = Stage::SubIac;
                } else if (sub_.size() < kSubnegotiationLimit) {
                    sub_.push_back(c);
                } else {
                    sub_overflow_ = true;
                }
                break;
            case Stage::SubIac:
                if (byte == kIac) {
                    if (sub_.size() < kSubnegotiationLimit) sub_.push_back(c);
                    else sub_overflow_ = true;
                    stage_ = Stage::Sub;
                } else if (byte == kSe) {
                    subnegotiation();
                    stage_ = Stage::Data;
                } else {
                    // IAC and a command inside a subnegotiation: the server forgot its IAC SE. The
                    // subnegotiation ends here and the command counts.
                    subnegotiation();
                    command(byte);
                }
                break;
        }
    }
}

void TelnetSession::dataByte(unsigned char byte, Bytes& data) {
    if (byte == kIac) {
        stage_ = Stage::Iac;
    } else if (byte == kCr && !serverBinary()) {
        stage_ = Stage::CarriageReturn;
    } else {
        data.push_back(static_cast<char>(byte));
    }
}

// The byte after an IAC (outside a subnegotiation). IAC IAC is a data byte, which the caller adds.
void TelnetSession::command(unsigned char byte) {
    switch (byte) {
        case kDo:
        case kDont:
        case kWill:
        case kWont:
            verb_ = byte;
            stage_ = Stage::Option;
            break;
        case kSb:
            stage_ = Stage::SubOption;
            break;
        default:
            // IAC IAC (data), IAC SE out of place, NOP, data mark, break, go-ahead and the rest:
            // nothing for the line.
            stage_ = Stage::Data;
            break;
    }
}

void TelnetSession::answer(unsigned char verb, unsigned char option) {
    answers_ += {static_cast<char>(kIac), static_cast<char>(verb), static_cast<char>(option)};
}

// Option negotiation without loops (after RFC 1143): a request that changes nothing is not answered,
// a request for an option we do not have is refused once, and an answer to our own request is
// taken without a reply.
void TelnetSession::negotiate(unsigned char verb, unsigned char option) {
    switch (verb) {
        case kDo:
            if (!wantedHere(option)) {
                answer(kWont, option);
            } else if (local_[option] == Side::No) {
                local_[option] = Side::Yes;
                answer(kWill, option);
            } else {
                local_[option] = Side::Yes;
            }
            break;
        case kDont:
            if (local_[option] == Side::Yes) answer(kWont, option);
            local_[option] = Side::No;
            if (option == kComPortOption) local_refused_com_port_ = true;
            break;
        case kWill:
            if (!wantedThere(option)) {
                answer(kDont, option);
            } else if (remote_[option] == Side::No) {
                remote_[option] = Side::Yes;
                answer(kDo, option);
            } else {
                remote_[option] = Side::Yes;
            }
            break;
        case kWont:
            if (remote_[option] == Side::Yes) answer(kDont, option);
            remote_[option] = Side::No;
            break;
        default:
            break;
    }
}

void TelnetSession::subnegotiation() {
    if (sub_option_ != kComPortOption || sub_overflow_ || sub_.empty()) return;
    const auto code = static_cast<unsigned char>(sub_[0]);
    if (code < com_port::kServerOffset) return;  // a request to us: we serve none
    const auto command = static_cast<unsigned char>(code - com_port::kServerOffset);
    // State notifications and flow control of the server's buffer tell the link nothing it uses.
    if (command == com_port::kNotifyLineState || command == com_port::kNotifyModemState ||
        command == com_port::kFlowControlSuspend || command == com_port::kFlowControlResume)
        return;
    if (replies_.size() >= kReplyLimit) replies_.pop_front();
    replies_.push_back(ComPortReply{command, sub_.substr(1)});
}

std::string TelnetSession::takeAnswers() {
    std::string out;
    out.swap(answers_);
    return out;
}

std::deque<ComPortReply> TelnetSession::takeComPortReplies() {
    std::deque<ComPortReply> out;
    out.swap(replies_);
    return out;
}

TelnetSession::ComPort TelnetSession::comPort() const {
    if (local_[kComPortOption] == Side::Yes) return ComPort::Agreed;
    if (local_refused_com_port_) return ComPort::Refused;
    return ComPort::Pending;
}

std::string TelnetSession::encode(std::string_view data) const {
    std::string out;
    out.reserve(data.size() + 4);
    const bool binary = ourBinary();
    for (char c : data) {
        out.push_back(c);
        const auto byte = static_cast<unsigned char>(c);
        if (byte == kIac) out.push_back(c);
        else if (byte == kCr && !binary) out.push_back(static_cast<char>(kNul));
    }
    return out;
}

std::string TelnetSession::comPortRequest(unsigned char command, std::string_view value) {
    std::string out{static_cast<char>(kIac), static_cast<char>(kSb), static_cast<char>(kComPortOption),
                    static_cast<char>(command)};
    appendDoubled(out, value);
    out += {static_cast<char>(kIac), static_cast<char>(kSe)};
    return out;
}

}  // namespace valdane::telnet
