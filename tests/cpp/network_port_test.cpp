// The network ports: their names, the Telnet side of RFC 2217 on its own, and both ports against
// small servers on loopback that the tests play (one that says nothing, one that never answers the
// modem-control requests, one that hangs up, one that refuses). The same ports in front of the
// virtual devices through the real ser2net: tests/python/test_network_ports.py.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/errors.h"
#include "base/wait_cancel.h"
#include "link/link_status.h"
#include "link/network/network_address.h"
#include "link/network/network_ports.h"
#include "link/network/telnet_session.h"
#include "link/serial_port.h"

using namespace valdane;
using namespace valdane::telnet;
using namespace std::chrono_literals;

namespace {

// Builds a byte string from small integers, one char per value, so 0xFF becomes the single byte
// FF; the Telnet constants and raw data bytes are mixed freely in one list.
std::string bytes(std::initializer_list<int> list) {
    std::string out;
    for (int b : list) out.push_back(static_cast<char>(b));
    return out;
}

// Wraps a body in IAC SB COM-PORT-OPTION … IAC SE without doubling anything inside it, so a body
// that must carry a data byte FF lists kIac twice itself, as the flood and notification tests do.
std::string subneg(std::initializer_list<int> body) {
    return bytes({kIac, kSb, kComPortOption}) + bytes(body) + bytes({kIac, kSe});
}

// Turns the outcome of f into text so tests can compare error messages: a SerialError gives its
// own message, a cancelled wait gives "<cancelled>", any other exception is tagged, and a normal
// return gives "<no error>". The catch clauses are tried in order, so the more specific ones must
// come first.
std::string errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const SerialError& e) {
        return e.what();
    } catch (const WaitCancelled&) {
        return "<cancelled>";
    } catch (const std::exception& e) {
        return std::string("<other error> ") + e.what();
    }
    return "<no error>";
}

// A listening socket on 127.0.0.1 with a port of its own.
class Listener {
public:
    // The address is zeroed, so its port is 0 and the kernel picks a free one. The backlog is a
    // parameter so that one test can use 0 to get a queue that fills at once.
    explicit Listener(int backlog = 8) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        EXPECT_EQ(::listen(fd_, backlog), 0);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    // Closing in the destructor frees the port; the refused-connection test relies on this by
    // taking the port of a temporary Listener.
    ~Listener() { ::close(fd_); }
    std::string name(const std::string& scheme) const { return scheme + "://127.0.0.1:" + std::to_string(port_); }
    int port() const { return port_; }
    // The next connection, or -1 when none came within 10 s.
    int accept() const {
        // Waits at most 10 s, so a server thread whose client never connects ends instead of
        // blocking the test for ever.
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 10000) <= 0) return -1;
        return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

// The server's end of one connection, played by a test thread.
class Peer {
public:
    // Takes ownership of an accepted socket, which may be -1 when accept timed out; the destructor
    // closes it.
    explicit Peer(int fd) : fd_(fd) {}
    ~Peer() { hangUp(); }
    // MSG_NOSIGNAL makes a send to a client that has already closed fail with an error instead of
    // raising SIGPIPE in the test process. The whole buffer is expected to go out in one call.
    void send(const std::string& b) const { EXPECT_EQ(::send(fd_, b.data(), b.size(), MSG_NOSIGNAL), ssize_t(b.size())); }
    // Reads until `want` is among the bytes received (true) or 10 s passed; keeps everything read.
    bool readUntil(const std::string& want) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (received.find(want) == std::string::npos) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            pollfd p{fd_, POLLIN, 0};
            // Polls in 100 ms steps so that the deadline is checked even when nothing arrives.
            if (::poll(&p, 1, 100) <= 0) continue;
            char buffer[512];
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            // Zero means the client closed the connection, and a negative value is an error;
            // either ends the wait with false. A readUntil("never") therefore lasts until the
            // client hangs up or 10 s pass.
            if (n <= 0) return false;
            received.append(buffer, static_cast<std::size_t>(n));
        }
        return true;
    }
    // Safe to call twice: the descriptor is set to -1 so the destructor does not close it again.
    void hangUp() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    // Everything read on this connection builds up here across calls, so a later search, such as
    // the one for the baud-rate request, sees all the bytes the client has sent so far.
    std::string received;

private:
    int fd_;
};

// What a terminal server says first: it will do binary and no go-ahead, asks the same of us, and
// asks us for COM Port Control; and, as real ones do, echo and a terminal type that we refuse.
const std::string kGreeting = bytes({kIac, kWill, kBinary, kIac, kDo, kBinary, kIac, kWill, kSuppressGoAhead, kIac, kDo,
                                     kSuppressGoAhead, kIac, kWill, 1, kIac, kDo, 24, kIac, kDo, kComPortOption});
// serveOpening treats the stop-size request as the last of the client's line settings, so by the
// time it has arrived the baud-rate request is already in received.
const std::string kStopSizeRequest = subneg({com_port::kSetStopSize, 1});

// Plays the server's side of an opening: greets, waits for the four line settings and confirms
// each with the value asked for, or the rate with `rate_reply`. Never answers a control request.
bool serveOpening(Peer& peer, std::optional<std::string> rate_reply = {}) {
    peer.send(kGreeting);
    if (!peer.readUntil(kStopSizeRequest)) return false;
    // Looks for IAC SB COM-PORT-OPTION followed by the SET-BAUDRATE command byte; the first three
    // bytes of an empty subnegotiation are that prefix.
    const std::size_t at = peer.received.find(subneg({}).substr(0, 3) + char(com_port::kSetBaudRate));
    if (at == std::string::npos) return false;
    // The four rate bytes follow the four-byte prefix and are echoed back unless a different reply
    // is given. For example, 38400 is sent as 00 00 96 00.
    const std::string rate = rate_reply.value_or(peer.received.substr(at + 4, 4));
    // The server replies use the client's command code plus 100, as RFC 2217 defines: 101 rate,
    // 102 data size 8, 103 parity 1 (none), 104 stop size 1.
    peer.send(bytes({kIac, kSb, kComPortOption, 101}) + rate + bytes({kIac, kSe}) + subneg({102, 8}) +
              subneg({103, 1}) + subneg({104, 1}));
    return true;
}

}  // namespace

TEST(NetworkAddress, NamesAndTheirParts) {
    struct Valid {
        std::string name;
        NetworkAddress::Kind kind;
        std::string host;
        unsigned port;
    };
    const Valid valid[] = {
        {"socket://lab-ts1:4001", NetworkAddress::Kind::RawTcp, "lab-ts1", 4001},
        {"rfc2217://lab-ts1.example.org:2001", NetworkAddress::Kind::Rfc2217, "lab-ts1.example.org", 2001},
        {"RFC2217://10.0.0.7:65535", NetworkAddress::Kind::Rfc2217, "10.0.0.7", 65535},
        {"socket://[::1]:1", NetworkAddress::Kind::RawTcp, "::1", 1},
        {"rfc2217://[fe80::1%eth0]:2001", NetworkAddress::Kind::Rfc2217, "fe80::1%eth0", 2001},
    };
    for (const Valid& v : valid) {
        SCOPED_TRACE(v.name);
        EXPECT_TRUE(isNetworkPortName(v.name));
        const NetworkAddress a = parseNetworkAddress(v.name);
        EXPECT_EQ(a.kind, v.kind);
        EXPECT_EQ(a.host, v.host);
        EXPECT_EQ(a.port, v.port);
        EXPECT_EQ(a.name, v.name);
    }
    // The key lowercases the scheme and the host and keeps the port, so two spellings of one
    // endpoint compare equal.
    EXPECT_EQ(parseNetworkAddress("RFC2217://Lab-TS1:7").key(), "rfc2217://lab-ts1:7");

    const std::pair<std::string, std::string> malformed[] = {
        {"socket://lab-ts1", "port number is missing"},
        {"socket://lab-ts1:", "port number is missing"},
        {"socket://:4001", "host is missing"},
        {"rfc2217://lab-ts1:0", "1 to 65535"},
        {"rfc2217://lab-ts1:65536", "1 to 65535"},
        {"rfc2217://lab-ts1:99999999999999999999", "1 to 65535"},
        {"socket://lab-ts1:40a1", "not a port number"},
        {"socket://lab-ts1:4001/", "not a port number"},
        {"socket://::1:4001", "in brackets"},
        {"socket://[::1:4001", "no closing ']'"},
        {"socket://[::1]4001", "missing after the address"},
        {"socket://[lab]:4001", "not an IPv6 address"},
        {"socket://lab ts1:4001", "not a host name"},
        {"socket://user@lab:4001", "not a host name"},
    };
    for (const auto& [name, part] : malformed) {
        SCOPED_TRACE(name);
        const std::string text = errorOf([&] { parseNetworkAddress(name); });
        EXPECT_NE(text.find("Network port " + name + ": "), std::string::npos) << text;
        EXPECT_NE(text.find(part), std::string::npos) << text;
        EXPECT_NE(text.find("socket://HOST:PORT"), std::string::npos) << text;
    }
    // A local device, a scheme without "//", an unknown scheme and the empty string are not
    // network names.
    for (const char* local : {"/dev/ttyS0", "socket:/x:1", "tcp://x:1", ""}) EXPECT_FALSE(isNetworkPortName(local));
}

TEST(TelnetSession, OnlyDataBytesReachTheLineHoweverTheStreamIsCut) {
    // A server's stream with every kind of Telnet element between the data bytes 10 00 FF 0D 00 30.
    const std::string stream =
        kGreeting + bytes({0x10}) + bytes({kIac, 241 /* NOP */}) + bytes({0x00}) +
        subneg({107, 0x30}) + bytes({kIac, kIac}) + subneg({106, kIac, kIac}) + bytes({0x0D, 0x00}) +
        subneg({101, 0x00, 0x00, 0x25, 0x80}) + bytes({kIac, 249 /* GA */}) +
        bytes({kIac, kSb, 24, 1, kIac, kSe}) + bytes({0x30}) + subneg({112, 1});
    const std::string data = bytes({0x10, 0x00, 0xFF, 0x0D, 0x00, 0x30});

    auto run = [&](std::size_t piece) {
        TelnetSession s;
        const std::string opening = s.opening();
        Bytes got;
        // Feeding the stream in pieces of 1, 2, 3 and 7 bytes cuts it inside IAC pairs and
        // subnegotiations, so the session must carry its parse state from one receive call to the
        // next.
        for (std::size_t at = 0; at < stream.size(); at += piece) s.receive(std::string_view(stream).substr(at, piece), got);
        // The answers, the COM Port replies and the agreement state are taken after the whole
        // stream, so each of them has to be the same however the stream was cut.
        return std::make_tuple(opening, got, s.takeAnswers(), s.takeComPortReplies(), s.comPort());
    };
    for (std::size_t piece : {stream.size(), std::size_t(1), std::size_t(2), std::size_t(3), std::size_t(7)}) {
        SCOPED_TRACE("pieces of " + std::to_string(piece));
        const auto [opening, got, answers, replies, comPort] = run(piece);
        EXPECT_EQ(opening, bytes({kIac, kWill, kComPortOption, kIac, kWill, kBinary, kIac, kWill, kSuppressGoAhead, kIac,
                                  kDo, kBinary, kIac, kDo, kSuppressGoAhead}));
        EXPECT_EQ(got, data);
        // Echo and the terminal type are refused; what we asked for is taken without a reply.
        EXPECT_EQ(answers, bytes({kIac, kDont, 1, kIac, kWont, 24}));
        // Only the replies to the client's requests are kept: the rate, 00 00 25 80 (9600), and
        // the purge under code 112. The 106 and 107 notifications are dropped.
        ASSERT_EQ(replies.size(), 2u);  // notifications dropped
        EXPECT_EQ(replies[0].command, com_port::kSetBaudRate);
        EXPECT_EQ(replies[0].value, bytes({0x00, 0x00, 0x25, 0x80}));
        EXPECT_EQ(replies[1].command, com_port::kPurgeData);
        EXPECT_EQ(comPort, TelnetSession::ComPort::Agreed);
    }
}

TEST(TelnetSession, NegotiationNeverLoopsAndARefusalIsSeen) {
    TelnetSession s;
    s.opening();
    Bytes data;
    // Requests that change nothing get no answer; a change away from an agreed option is confirmed once.
    s.receive(bytes({kIac, kWont, 1, kIac, kDont, 1, kIac, kWill, kBinary, kIac, kWill, kBinary}), data);
    EXPECT_EQ(s.takeAnswers(), "");
    // A WONT for an agreed option is confirmed with DONT once; the repeat is then no change and
    // gets no answer.
    s.receive(bytes({kIac, kWont, kBinary, kIac, kWont, kBinary}), data);
    EXPECT_EQ(s.takeAnswers(), bytes({kIac, kDont, kBinary}));
    EXPECT_EQ(s.comPort(), TelnetSession::ComPort::Pending);
    // A DONT for COM Port Control is taken silently and marks the option Refused.
    s.receive(bytes({kIac, kDont, kComPortOption}), data);
    EXPECT_EQ(s.takeAnswers(), "");
    EXPECT_EQ(s.comPort(), TelnetSession::ComPort::Refused);
    EXPECT_EQ(data, "");
}

TEST(TelnetSession, WithoutBinaryModeCarriageReturnsAreStuffed) {
    TelnetSession s;  // nothing agreed: the network virtual terminal's rules
    Bytes data;
    // Without binary mode, CR NUL stands for a bare CR. Here the CR that ends the first piece and
    // the NUL that starts the second still make one CR, while CR LF passes unchanged.
    s.receive(bytes({0x0D, 0x00, 0x41, 0x0D, 0x0A, 0x0D}), data);
    s.receive(bytes({0x00, 0x0D, kIac, kIac}), data);
    EXPECT_EQ(data, bytes({0x0D, 0x41, 0x0D, 0x0A, 0x0D, 0x0D, 0xFF}));
    // Encoding stuffs a NUL after CR and doubles FF: 0D FF 30 becomes 0D 00 FF FF 30.
    EXPECT_EQ(s.encode(bytes({0x0D, 0xFF, 0x30})), bytes({0x0D, 0x00, 0xFF, 0xFF, 0x30}));

    s.opening();
    s.receive(bytes({kIac, kDo, kBinary, kIac, kWill, kBinary}), data);
    data.clear();
    // Once binary mode is agreed both ways, CR NUL is data; only the IAC pair is still undone.
    s.receive(bytes({0x0D, 0x00, 0xFF, 0xFF}), data);
    EXPECT_EQ(data, bytes({0x0D, 0x00, 0xFF}));
    EXPECT_EQ(s.encode(bytes({0x0D, 0x00, 0xFF, 0xFF})), bytes({0x0D, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}));
    // The value in a COM Port request also has each FF doubled: 00 00 FF FF becomes 00 00 FF FF FF
    // FF.
    EXPECT_EQ(TelnetSession::comPortRequest(com_port::kSetBaudRate, bytes({0, 0, 0xFF, 0xFF})),
              subneg({1, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST(TelnetSession, AFloodOfSubnegotiationIsBounded) {
    TelnetSession s;
    Bytes data;
    // A subnegotiation of 100000 bytes must not grow the session without bound; it is dropped when
    // it ends, and the data byte after it still arrives.
    s.receive(bytes({kIac, kSb, kComPortOption, 101}) + std::string(100000, 'x'), data);
    s.receive(bytes({kIac, kSe, 0x42}), data);
    // Of 1000 purge replies, only kReplyLimit are kept.
    for (int i = 0; i < 1000; ++i) s.receive(subneg({112, 1}), data);
    EXPECT_EQ(data, "\x42");
    EXPECT_EQ(s.takeComPortReplies().size(), TelnetSession::kReplyLimit);  // the oversized one is dropped
}

TEST(NetworkPort, Rfc2217SetsTheLineAndOnlyDataCrossesIt) {
    Listener listener;
    std::string client_sent;
    std::thread server([&] {
        Peer peer(listener.accept());
        ASSERT_TRUE(serveOpening(peer));
        // The client's frame, with its FF doubled, behind the requests it did not wait for.
        ASSERT_TRUE(peer.readUntil(bytes({0xFF, 0xFF, 0x0D, 0x00, 0x31})));
        // The reply 10 FF 0D 00, cut up by notifications and commands.
        peer.send(bytes({0x10}) + subneg({107, 0x20}) + bytes({kIac, kIac}) + bytes({kIac, 241}) + bytes({0x0D}) +
                  subneg({106, 0x60}));
        // Sending the last data byte apart means that read(4) has to wait for a second segment.
        std::this_thread::sleep_for(20ms);
        peer.send(bytes({0x00}));
        // The copy is taken before "end" arrives, so the checks below see only what the opening
        // and the frame sent.
        client_sent = peer.received;
        peer.readUntil("end");
    });
    auto port = openSerialPort(listener.name("rfc2217"), 38400, 5000ms);
    EXPECT_EQ(port->device(), listener.name("rfc2217"));
    EXPECT_EQ(port->baud(), 38400u);
    // write counts the data bytes given to it (4), not the 5 bytes on the wire.
    EXPECT_EQ(port->write(bytes({0xFF, 0x0D, 0x00, 0x31})), 4u);
    EXPECT_EQ(port->read(4), bytes({0x10, 0xFF, 0x0D, 0x00}));
    EXPECT_EQ(port->bytesWaiting(), 0u);
    port->write("end");
    server.join();

    for (const std::string& request : {
             // Expected requests: rate 38400, 8 data bits, no parity, 1 stop bit, and SET-CONTROL
             // 1, 8 and 11 (no flow control, DTR on, RTS on in RFC 2217), followed by the refusals
             // of echo and terminal type.
             subneg({com_port::kSetBaudRate, 0x00, 0x00, 0x96, 0x00}), subneg({com_port::kSetDataSize, 8}),
             subneg({com_port::kSetParity, 1}), kStopSizeRequest, subneg({com_port::kSetControl, 1}),
             subneg({com_port::kSetControl, 8}), subneg({com_port::kSetControl, 11}),
             bytes({kIac, kDont, 1}), bytes({kIac, kWont, 24})}) {
        EXPECT_NE(client_sent.find(request), std::string::npos);
    }
}

TEST(NetworkPort, TheServerHangingUpClosesThePortWithItsWords) {
    Listener listener;
    std::thread server([&] {
        Peer first(listener.accept());
        ASSERT_TRUE(serveOpening(first));
        first.readUntil("x");
        first.hangUp();
        // A raw port whose server is busy says so and hangs up.
        Peer second(listener.accept());
        second.send("Port's device already in use\r\n");
    });
    auto telnet = openSerialPort(listener.name("rfc2217"), 9600, 5000ms);
    telnet->write("x");
    // The server hangs up after reading "x", so the read finds the connection closed.
    const std::string lost = errorOf([&] { telnet->read(4); });
    EXPECT_NE(lost.find("Network port " + listener.name("rfc2217") + ": the server closed the connection"),
              std::string::npos) << lost;
    EXPECT_FALSE(telnet->isOpen());
    // After the loss, the port is closed and every later call repeats the same message.
    EXPECT_EQ(errorOf([&] { telnet->write("y"); }), lost);
    EXPECT_EQ(errorOf([&] { telnet->bytesWaiting(); }), lost);

    auto raw = openSerialPort(listener.name("socket"), 9600, 5000ms);
    server.join();
    // The busy text arrives as data, so the first read returns its first four bytes.
    EXPECT_EQ(raw->read(4), "Port");  // a raw port cannot tell the server's words from a reply
    // Reads on until the server's close, and the error then quotes the text it sent, without the
    // line end.
    const std::string busy = errorOf([&] {
        for (int i = 0; i < 100; ++i) raw->read(4);
    });
    EXPECT_NE(busy.find("closed the connection (it said \"Port's device already in use\")"), std::string::npos) << busy;
}

TEST(NetworkPort, AServerStillClosingItsLastConnectionIsTriedAgain) {
    Listener listener;
    std::thread server([&] {
        for (int i = 0; i < 2; ++i) {
            Peer busy(listener.accept());
            // Each busy connection sends only IAC WILL BINARY IAC DO BINARY and the busy text; the
            // opening has to connect again, and the third connection is served normally.
            busy.send(kGreeting.substr(0, 6) + "Port's device already in use\r\n");
        }
        Peer peer(listener.accept());
        ASSERT_TRUE(serveOpening(peer));
        peer.readUntil("end");
    });
    auto port = openSerialPort(listener.name("rfc2217"), 9600, 5000ms);
    EXPECT_TRUE(port->isOpen());
    port->write("end");
    server.join();
}

TEST(NetworkPort, ARefusalOrAnotherRateEndsTheOpeningWithAClearError) {
    Listener listener;
    std::thread server([&] {
        Peer refusing(listener.accept());
        // Waits for the client's offer of COM Port Control, then refuses it.
        refusing.readUntil(bytes({kIac, kWill, kComPortOption}));
        refusing.send(bytes({kIac, kDont, kComPortOption}));
        refusing.readUntil("never");
    });
    const std::string refused = errorOf([&] { openSerialPort(listener.name("rfc2217"), 9600, 50ms); });
    EXPECT_NE(refused.find("refuses COM Port Control"), std::string::npos) << refused;
    EXPECT_NE(refused.find("socket://127.0.0.1:"), std::string::npos) << refused;
    server.join();

    std::thread other_rate([&] {
        Peer peer(listener.accept());
        // Confirms the rate as 00 00 25 80 (9600) when the client asked for 115200.
        serveOpening(peer, bytes({0x00, 0x00, 0x25, 0x80}));
        peer.readUntil("never");
    });
    const std::string rate = errorOf([&] { openSerialPort(listener.name("rfc2217"), 115200, 50ms); });
    EXPECT_NE(rate.find("set its line to 9600 baud instead of 115200"), std::string::npos) << rate;
    other_rate.join();

    // A rate outside the standard list is refused for a raw port too.
    EXPECT_NE(errorOf([&] { openSerialPort(listener.name("socket"), 12345, 50ms); }).find("12345 baud is not a standard rate"),
              std::string::npos);
}

TEST(NetworkPort, NothingListeningFailsAtOnceAndSilenceWithinTheLimit) {
    // The temporary Listener is destroyed at the end of the statement, so its port is free and
    // connecting to it is refused.
    const int free_port = Listener().port();  // closed again: nothing listens there
    for (const char* scheme : {"socket", "rfc2217"}) {
        const std::string name = std::string(scheme) + "://127.0.0.1:" + std::to_string(free_port);
        const std::string text = errorOf([&] { openSerialPort(name, 9600, 50ms); });
        EXPECT_NE(text.find("Network port " + name + ": cannot connect"), std::string::npos) << text;
        EXPECT_NE(text.find("nothing listens there"), std::string::npos) << text;
    }

    // Accepts and says nothing: no Telnet answer within the limit.
    Listener silent;
    const std::string quiet = errorOf([&] { openSerialPort(silent.name("rfc2217"), 9600, 50ms); });
    // The message names 3 s although 50 ms was passed, so the wait for Telnet negotiation does not
    // use that argument.
    EXPECT_NE(quiet.find("did not take up COM Port Control (RFC 2217) within 3 s"), std::string::npos) << quiet;

    // A full accept queue drops the connection request: as a host that does not answer.
    Listener full(0);
    // The opened ports are kept so their connections keep filling the queue.
    std::vector<std::unique_ptr<SerialPort>> queued;
    std::string unanswered;
    // Up to four tries, because the kernel may still queue one or more connections before it stops
    // answering; the loop stops at the first error.
    for (int i = 0; i < 4 && unanswered.empty(); ++i) {
        try {
            queued.push_back(openSerialPort(full.name("socket"), 9600, 50ms));
        } catch (const SerialError& e) {
            unanswered = e.what();
        }
    }
    EXPECT_NE(unanswered.find("no answer from 127.0.0.1 port"), std::string::npos) << unanswered;
    EXPECT_NE(unanswered.find("within 3.0 s"), std::string::npos) << unanswered;
}

TEST(NetworkPort, CtrlCEndsTheOpeningAndAReadAtOnce) {
    Listener silent;
    WaitCancel token;
    std::thread interrupter([&] {
        std::this_thread::sleep_for(100ms);
        token.cancel();
    });
    {
        // The scope makes waits on this thread watch the token, so cancel() from the other thread
        // ends the opening with WaitCancelled.
        WaitCancel::Scope scope(&token);
        EXPECT_EQ(errorOf([&] { openSerialPort(silent.name("rfc2217"), 9600, 50ms); }), "<cancelled>");
    }
    interrupter.join();

    // A limit of one hour means that only the cancellation can end the read below.
    auto raw = openSerialPort(silent.name("socket"), 9600, std::chrono::hours(1));
    std::thread again([&] {
        std::this_thread::sleep_for(100ms);
        token.cancel();
    });
    {
        WaitCancel::Scope scope(&token);
        EXPECT_EQ(errorOf([&] { raw->read(4); }), "<cancelled>");
    }
    again.join();
    // A cancelled read leaves the connection open.
    EXPECT_TRUE(raw->isOpen());
}

TEST(NetworkPort, TheEndpointsOpenHereAreKnown) {
    Listener listener;
    const std::string name = listener.name("socket");
    EXPECT_FALSE(serialDeviceOpenHere(name));
    {
        auto port = openSerialPort(name, 9600, 10ms);
        EXPECT_TRUE(serialDeviceOpenHere(name));
        // The scheme is matched without regard to case, while the other scheme on the same host
        // and port is a different endpoint.
        EXPECT_TRUE(serialDeviceOpenHere("SOCKET" + name.substr(6)));
        EXPECT_FALSE(serialDeviceOpenHere(listener.name("rfc2217")));
        port->close();
        // Closing removes the endpoint from those open here, and later writes fail with the
        // "Connect again first" message.
        EXPECT_FALSE(serialDeviceOpenHere(name));
        EXPECT_EQ(errorOf([&] { port->write("x"); }), "Network port " + name + " is closed. Connect again first.");
    }
    // A malformed name is simply not open here; no error is raised.
    EXPECT_FALSE(serialDeviceOpenHere("socket://"));
}

TEST(NetworkPort, TheStatusTextNamesTheNetworkPort) {
    ITLA::LinkReport r;
    r.mode = ITLA::LinkReport::Mode::Direct;
    r.port = "COM5";
    r.network = "rfc2217://lab-ts1:2001";
    r.baud = 9600;
    // The network name stands between the port and the rate, and the last field changes from
    // "connected" to "connection lost" when the reply is marked lost.
    EXPECT_EQ(linkStatusText(r), "COM5  rfc2217://lab-ts1:2001  9600 baud  direct  connected");
    r.reply = ITLA::LinkReport::Reply::Lost;
    EXPECT_EQ(linkStatusText(r), "COM5  rfc2217://lab-ts1:2001  9600 baud  direct  connection lost");
    r = {};
    r.searchPort = "COM5";
    r.network = "socket://lab-ts1:4001";
    r.searchBaud = 19200;
    r.searchTry = 3;
    r.searchTries = 10;
    // While the rate is being searched for, the text shows the rate being tried and the try count
    // instead of the rate and mode.
    EXPECT_EQ(linkStatusText(r), "COM5  socket://lab-ts1:4001  finding the baud rate: trying 19200 (3 of 10)");
}
