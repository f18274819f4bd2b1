#pragma once
// The Telnet side of an RFC 2217 port, without any socket: what the server sends is split into the
// line's data bytes (IAC IAC undoubled) and everything else — option negotiation, which is answered
// here, and subnegotiations, of which the COM Port Control replies are kept for the port and the
// notifications are dropped; what the link sends is encoded with IAC doubled. Nothing but data
// bytes ever reaches the caller's data, however the server's bytes are cut into pieces.
#include <array>
#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

#include "base/bytes.h"

namespace valdane::telnet {

inline constexpr unsigned char kIac = 255;
inline constexpr unsigned char kDont = 254;
inline constexpr unsigned char kDo = 253;
inline constexpr unsigned char kWont = 252;
inline constexpr unsigned char kWill = 251;
inline constexpr unsigned char kSb = 250;
inline constexpr unsigned char kSe = 240;

inline constexpr unsigned char kBinary = 0;
inline constexpr unsigned char kSuppressGoAhead = 3;
inline constexpr unsigned char kComPortOption = 44;

// COM Port Control commands as the client sends them; the server answers each with its code + 100.
namespace com_port {
inline constexpr unsigned char kSignature = 0;
inline constexpr unsigned char kSetBaudRate = 1;
inline constexpr unsigned char kSetDataSize = 2;
inline constexpr unsigned char kSetParity = 3;
inline constexpr unsigned char kSetStopSize = 4;
inline constexpr unsigned char kSetControl = 5;
inline constexpr unsigned char kNotifyLineState = 6;
inline constexpr unsigned char kNotifyModemState = 7;
inline constexpr unsigned char kFlowControlSuspend = 8;
inline constexpr unsigned char kFlowControlResume = 9;
inline constexpr unsigned char kSetLineStateMask = 10;
inline constexpr unsigned char kSetModemStateMask = 11;
inline constexpr unsigned char kPurgeData = 12;
inline constexpr unsigned char kServerOffset = 100;

inline constexpr unsigned char kParityNone = 1;
inline constexpr unsigned char kStopBitsOne = 1;
inline constexpr unsigned char kControlNoFlowControl = 1;
inline constexpr unsigned char kControlDtrOn = 8;
inline constexpr unsigned char kControlRtsOn = 11;
inline constexpr unsigned char kPurgeReceiveBuffer = 1;
}  // namespace com_port

// A COM Port Control reply of the server: the client command it answers (the code less 100) and
// its value bytes, undoubled.
struct ComPortReply {
    unsigned char command = 0;
    std::string value;
};

class TelnetSession {
public:
    // How the server took our offer of COM Port Control.
    enum class ComPort { Pending, Agreed, Refused };

    // The option requests that open the session: we will do COM Port Control, binary and no
    // go-ahead, and ask the server for binary and no go-ahead.
    std::string opening();

    // Takes bytes as they came from the server: the data bytes among them are appended to `data`.
    void receive(std::string_view bytes, Bytes& data);
    // The answers to the server's option requests, to be sent to it; taken once.
    std::string takeAnswers();
    // The COM Port Control replies received so far, oldest first; taken once. At most kReplyLimit
    // are kept (a server that floods replies loses its oldest ones).
    std::deque<ComPortReply> takeComPortReplies();
    ComPort comPort() const;

    // Data bytes for the line, as they go to the server.
    std::string encode(std::string_view data) const;
    // A COM Port Control request with its value bytes.
    static std::string comPortRequest(unsigned char command, std::string_view value);

    static constexpr std::size_t kReplyLimit = 32;
    static constexpr std::size_t kSubnegotiationLimit = 64;

private:
    enum class Stage { Data, Iac, Option, SubOption, Sub, SubIac, CarriageReturn };
    enum class Side : unsigned char { No, Yes, WantYes };

    void command(unsigned char byte);
    void negotiate(unsigned char verb, unsigned char option);
    void subnegotiation();
    void dataByte(unsigned char byte, Bytes& data);
    bool serverBinary() const { return remote_[kBinary] == Side::Yes; }
    bool ourBinary() const { return local_[kBinary] == Side::Yes; }
    void answer(unsigned char verb, unsigned char option);

    Stage stage_ = Stage::Data;
    unsigned char verb_ = 0;
    unsigned char sub_option_ = 0;
    std::string sub_;
    bool sub_overflow_ = false;
    std::array<Side, 256> local_{};   // options on our side (WILL/WONT)
    std::array<Side, 256> remote_{};  // options on the server's side (DO/DONT)
    bool local_refused_com_port_ = false;  // the server said DONT to COM Port Control
    std::string answers_;
    std::deque<ComPortReply> replies_;
};

}  // namespace valdane::telnet
