// The network ports' shared SerialPort operations, the raw TCP port, and the opener by name.
#include "link/network/network_serial_port.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <vector>

#include "link/network/network_ports.h"

namespace valdane {

namespace {

// The endpoints that ports of this process hold open, one entry per open port.
struct OpenEndpoints {
    std::mutex mutex;
    // A vector rather than a set: two ports on one endpoint add two entries and unlist removes
    // one, so the endpoint stays listed until the last of them closes.
    std::vector<std::string> keys;
};
OpenEndpoints& openEndpoints() {
    static auto* endpoints = new OpenEndpoints();  // never destroyed: ports may still close at exit
    return *endpoints;
}

void list(const std::string& key) {
    OpenEndpoints& open = openEndpoints();
    std::lock_guard g(open.mutex);
    open.keys.push_back(key);
}

void unlist(const std::string& key) {
    OpenEndpoints& open = openEndpoints();
    std::lock_guard g(open.mutex);
    if (const auto it = std::find(open.keys.begin(), open.keys.end(), key); it != open.keys.end()) open.keys.erase(it);
}

bool standardRate(unsigned baud) {
    // The rate is checked before any connection is made, so a non-standard baud fails without
    // touching the network.
    static constexpr unsigned kRates[] = {50,   75,   110,  134,   150,   200,   300,    600,    1200,   1800,  2400,
                                          4800, 9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600};
    return std::find(std::begin(kRates), std::end(kRates), baud) != std::end(kRates);
}

// What a server said before it hung up, when its last bytes were a line of text ("Port's device
// already in use"), else nothing.
std::string spokenText(const std::string& bytes) {
    const auto printable = [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return (u >= 0x20 && u <= 0x7E) || c == '\r' || c == '\n' || c == '\t';
    };
    // Walks back from the end over printable bytes and line breaks. Only the run after the last
    // other byte counts: "\x01Port busy\r\n" yields "Port busy".
    std::size_t from = bytes.size();
    while (from > 0 && printable(bytes[from - 1])) --from;
    std::string text;
    for (std::size_t i = from; i < bytes.size(); ++i) {
        const char c = bytes[i];
        text.push_back(c == '\r' || c == '\n' || c == '\t' ? ' ' : c);
    }
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    text = text.substr(first, text.find_last_not_of(' ') - first + 1);
    const auto letters =
        std::count_if(text.begin(), text.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); });
    // Fewer than three letters counts as noise and gives nothing.
    return letters >= 3 ? text : std::string();
}

// socket://: the line's bytes go over TCP as they are.
class RawTcpPort final : public NetworkSerialPort {
public:
    RawTcpPort(const NetworkAddress& address, unsigned baud, std::chrono::milliseconds read_timeout,
               Clock::time_point deadline)
        : NetworkSerialPort(address, baud, read_timeout, deadline) {}

private:
    // absorb and encode are where a network port turns received bytes into line bytes and line
    // bytes into sent bytes; the raw port passes both through unchanged.
    void absorb(std::string_view bytes) override { data_.append(bytes); }
    std::string encode(std::string_view bytes) const override { return std::string(bytes); }
};

constexpr std::size_t kReceiveChunk = 65536;
// recent_ keeps only the last 96 received line bytes, enough for spokenText to quote a server's
// parting words.
constexpr std::size_t kRecentLimit = 96;

}  // namespace

NetworkSerialPort::NetworkSerialPort(const NetworkAddress& address, unsigned baud,
                                     std::chrono::milliseconds read_timeout, Clock::time_point deadline)
    : address_(address), baud_(baud), read_timeout_(read_timeout), connection_(address, deadline) {
    // Listing happens in the body, after connection_ is built, so a failed connection never lists
    // the endpoint. listed_ then keeps close() from unlisting twice.
    list(address_.key());
    listed_ = true;
}

NetworkSerialPort::~NetworkSerialPort() { close(); }

// close() runs from the destructor and from lose, possibly both; listed_ makes the second run
// unlist nothing.
void NetworkSerialPort::close() noexcept {
    connection_.close();
    if (listed_) unlist(address_.key());
    listed_ = false;
}

void NetworkSerialPort::requireOpen() const {
    // Once lost, every later call throws NetworkPortLost with the first reason instead of the
    // plain closed message.
    if (!lost_.empty()) throw NetworkPortLost(lost_);
    if (!connection_.isOpen()) throw SerialError("Network port " + address_.name + " is closed. Connect again first.");
}

void NetworkSerialPort::lose(const std::string& why) {
    // Closing comes before the reason is stored and thrown, so every path through lose leaves the
    // port closed and unlisted.
    close();
    lost_ = why;
    throw NetworkPortLost(lost_);
}

void NetworkSerialPort::noteData(std::size_t from) {
    if (from >= data_.size()) return;
    recent_.append(data_, from, std::string::npos);
    if (recent_.size() > kRecentLimit) recent_.erase(0, recent_.size() - kRecentLimit);
}

void NetworkSerialPort::pump(Clock::time_point deadline) {
    requireOpen();
    Bytes raw;
    TcpConnection::Received got = TcpConnection::Received::Nothing;
    try {
        // A look without waiting is a receive alone: one system call, as a poll() would be.
        if (deadline > Clock::now() && !connection_.waitReadable(deadline)) return;
        got = connection_.receive(raw, kReceiveChunk);
    } catch (const SerialError& e) {
        // An error that leaves the connection open propagates unchanged; one that closed it marks
        // the port lost.
        if (connection_.isOpen()) throw;
        lose(e.what());
    }
    if (got == TcpConnection::Received::Closed) {
        std::string why = "Network port " + address_.name + ": the server closed the connection";
        // The server's last bytes, kept in recent_, are quoted only when spokenText finds a line
        // of text there.
        if (const std::string said = spokenText(recent_); !said.empty()) why += " (it said \"" + said + "\")";
        lose(why + ". Check that the terminal server runs and that no one else uses the port, then connect again.");
    }
    const std::size_t before = data_.size();
    absorb(raw);
    // Only the bytes absorb added to data_ are copied into recent_, so it holds line bytes rather
    // than what came over the wire.
    noteData(before);
}

void NetworkSerialPort::sendRaw(std::string_view bytes) {
    requireOpen();
    if (bytes.empty()) return;
    try {
        connection_.send(bytes, writeStallLimit(baud_));
    } catch (const SerialError& e) {
        if (connection_.isOpen()) throw;  // the server stopped taking data: the port stays open
        lose(e.what());
    }
}

std::size_t NetworkSerialPort::write(std::string_view bytes) {
    requireOpen();
    sendRaw(encode(bytes));
    // Returns the caller's byte count, not the encoded length that was sent.
    return bytes.size();
}

Bytes NetworkSerialPort::read(std::size_t max_bytes) {
    requireOpen();
    const auto deadline = Clock::now() + read_timeout_;
    // Pumps until max_bytes are buffered or the read time-out passes. A zero time-out still gets
    // one pump, and a time-out returns whatever is buffered, possibly fewer bytes.
    while (data_.size() < max_bytes) {
        pump(deadline);
        if (Clock::now() >= deadline) break;
    }
    const std::size_t n = std::min(max_bytes, data_.size());
    Bytes out = data_.substr(0, n);
    // Bytes beyond max_bytes stay buffered for the next read.
    data_.erase(0, n);
    return out;
}

Bytes NetworkSerialPort::readSome(std::size_t max_bytes, std::chrono::milliseconds wait) {
    requireOpen();
    if (max_bytes == 0) return {};
    // A negative wait counts as zero: one pump without waiting.
    const auto deadline = Clock::now() + std::max(wait, std::chrono::milliseconds(0));
    // Returns as soon as any byte is buffered, unlike read, which waits for max_bytes.
    while (data_.empty()) {
        pump(deadline);
        if (Clock::now() >= deadline) break;
    }
    return takeWaiting(max_bytes);
}

std::size_t NetworkSerialPort::bytesWaiting() {
    pump(Clock::now());
    return data_.size();
}

Bytes NetworkSerialPort::takeWaiting(std::size_t max_bytes) {
    // Pumps once without waiting only when the buffer cannot fill the request.
    if (data_.size() < max_bytes) pump(Clock::now());
    const std::size_t n = std::min(max_bytes, data_.size());
    Bytes out = data_.substr(0, n);
    data_.erase(0, n);
    return out;
}

std::unique_ptr<SerialPort> openNetworkPort(const std::string& name, unsigned baud,
                                            std::chrono::milliseconds read_timeout) {
    const NetworkAddress address = parseNetworkAddress(name);
    if (!standardRate(baud))
        throw SerialError("Network port " + name + ": " + std::to_string(baud) +
                          " baud is not a standard rate. Use 9600, 19200, 38400, 57600 or 115200.");
    if (read_timeout.count() < 0) throw SerialError("Network port " + name + ": the read time-out cannot be negative.");
    // The deadline is fixed before the kind is chosen and handed to whichever port is built, so
    // both kinds share one open limit.
    const auto deadline = NetworkSerialPort::Clock::now() + kNetworkOpenLimit;
    if (address.kind == NetworkAddress::Kind::Rfc2217) return openRfc2217Port(address, baud, read_timeout, deadline);
    return std::make_unique<RawTcpPort>(address, baud, read_timeout, deadline);
}

bool networkPortOpenHere(const std::string& name) {
    // A name that is not a network name, or does not parse, cannot be open here, so the answer is
    // false instead of SerialError.
    if (!isNetworkPortName(name)) return false;
    std::string key;
    try {
        key = parseNetworkAddress(name).key();
    } catch (const SerialError&) {
        return false;
    }
    OpenEndpoints& open = openEndpoints();
    std::lock_guard g(open.mutex);
    return std::find(open.keys.begin(), open.keys.end(), key) != open.keys.end();
}

}  // namespace valdane
