// rfc2217://: the line's bytes inside a Telnet session, over which the port sets the remote line
// with COM Port Control (RFC 2217): the rate, 8 data bits, no parity, one stop bit, no flow
// control, DTR and RTS on, as a local port opens its line.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "base/wait_cancel.h"
#include "link/network/network_ports.h"
#include "link/network/network_serial_port.h"
#include "link/network/telnet_session.h"

namespace valdane {

namespace {

using telnet::TelnetSession;
namespace cpc = telnet::com_port;

std::string bigEndian(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

std::optional<std::uint32_t> valueOf(const std::string& bytes) {
    if (bytes.empty() || bytes.size() > 4) return std::nullopt;
    std::uint32_t v = 0;
    for (char c : bytes) v = v << 8 | static_cast<unsigned char>(c);
    return v;
}

class Rfc2217Port final : public NetworkSerialPort {
public:
    Rfc2217Port(const NetworkAddress& address, unsigned baud, std::chrono::milliseconds read_timeout,
                Clock::time_point deadline)
        : NetworkSerialPort(address, baud, read_timeout, deadline) {
        setUpLine(baud, deadline);
    }

private:
    void absorb(std::string_view bytes) override {
        session_.receive(bytes, data_);
        sendRaw(session_.takeAnswers());
        // Replies are looked at only while the line is set up; later ones (to the requests that
        // are not waited for) are dropped.
        for (telnet::ComPortReply& reply : session_.takeComPortReplies())
            if (reply.command < confirmed_.size()) confirmed_[reply.command] = std::move(reply.value);
    }

    std::string encode(std::string_view bytes) const override { return session_.encode(bytes); }

    // The Telnet options, then the line settings, each confirmed by the server within `deadline`.
    void setUpLine(unsigned baud, Clock::time_point deadline) {
        sendRaw(session_.opening());
        while (session_.comPort() == TelnetSession::ComPort::Pending) {
            if (Clock::now() >= deadline)
                fail("the server did not take up COM Port Control (RFC 2217) within " + limitText() +
                     ". If it is a raw TCP port, name it socket://" + hostPort() + " instead");
            pump(deadline);
        }
        if (session_.comPort() == TelnetSession::ComPort::Refused)
            fail("the server refuses COM Port Control (RFC 2217), so the line's rate cannot be set from here. "
                 "If it is a raw TCP port, name it socket://" + hostPort() + " and set the rate on the server");

        const std::array<std::pair<unsigned char, std::string>, 4> settings = {{
            {cpc::kSetBaudRate, bigEndian(baud)},
            {cpc::kSetDataSize, std::string(1, 8)},
            {cpc::kSetParity, std::string(1, static_cast<char>(cpc::kParityNone))},
            {cpc::kSetStopSize, std::string(1, static_cast<char>(cpc::kStopBitsOne))},
        }};
        std::string requests;
        for (const auto& [command, value] : settings) requests += TelnetSession::comPortRequest(command, value);
        // Not waited for: a server whose line has no modem lines (a pseudo-terminal, say) does not
        // answer the control requests, and line and modem state notifications are not used.
        for (unsigned char control : {cpc::kControlNoFlowControl, cpc::kControlDtrOn, cpc::kControlRtsOn})
            requests += TelnetSession::comPortRequest(cpc::kSetControl, std::string(1, static_cast<char>(control)));
        requests += TelnetSession::comPortRequest(cpc::kSetLineStateMask, std::string(1, '\0'));
        requests += TelnetSession::comPortRequest(cpc::kSetModemStateMask, std::string(1, '\0'));
        for (auto& value : confirmed_) value.reset();
        sendRaw(requests);

        for (const auto& [command, value] : settings) {
            while (!confirmed_[command]) {
                if (Clock::now() >= deadline)
                    fail("the server did not confirm the line settings (" + std::to_string(baud) + " baud 8N1) within " +
                         limitText() + ". Check the terminal server's port");
                pump(deadline);
            }
            const std::optional<std::uint32_t> asked = valueOf(value);
            const std::optional<std::uint32_t> got = valueOf(*confirmed_[command]);
            if (got != asked) {
                if (command == cpc::kSetBaudRate)
                    fail("the server set its line to " + (got ? std::to_string(*got) : std::string("an unknown rate")) +
                         " baud instead of " + std::to_string(baud) + ". Use a rate the terminal server supports");
                fail("the server cannot set its line to 8 data bits, no parity and one stop bit");
            }
        }
        // What the remote line received before it was set up answers nothing we sent.
        sendRaw(TelnetSession::comPortRequest(cpc::kPurgeData, std::string(1, static_cast<char>(cpc::kPurgeReceiveBuffer))));
        data_.clear();
    }

    std::string hostPort() const {
        const bool v6 = address_.host.find(':') != std::string::npos;
        return (v6 ? "[" + address_.host + "]" : address_.host) + ":" + std::to_string(address_.port);
    }

    static std::string limitText() {
        return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(kNetworkOpenLimit).count()) + " s";
    }

    TelnetSession session_;
    std::array<std::optional<std::string>, 16> confirmed_;  // the server's last reply to each command
};

}  // namespace

std::unique_ptr<SerialPort> openRfc2217Port(const NetworkAddress& address, unsigned baud,
                                            std::chrono::milliseconds read_timeout,
                                            NetworkSerialPort::Clock::time_point deadline) {
    // A server that hangs up at once may still be closing the port's last connection (it says the
    // port is in use; reconnecting at each try of a baud rate search meets this): it is tried again
    // after a pause, each twice as long as the one before, while the time allows.
    std::chrono::milliseconds pause{2};
    for (;;) {
        try {
            return std::make_unique<Rfc2217Port>(address, baud, read_timeout, deadline);
        } catch (const NetworkPortLost&) {
            if (NetworkSerialPort::Clock::now() + pause >= deadline) throw;
            pauseFor(pause);
            pause = std::min(pause * 2, std::chrono::milliseconds(200));
        }
    }
}

}  // namespace valdane
