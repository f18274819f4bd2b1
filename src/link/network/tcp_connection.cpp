#include "link/network/tcp_connection.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "base/errors.h"
#include "base/wait_cancel.h"

namespace valdane {

namespace {

using Clock = TcpConnection::Clock;

int millisecondsUntil(Clock::time_point deadline) {
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) return 0;
    return static_cast<int>(std::min<long long>(std::chrono::ceil<std::chrono::milliseconds>(left).count(), 1 << 30));
}

// Waits on one descriptor and the calling thread's cancel token until `deadline`; the
// descriptor's revents, 0 on time-out. A cancel ends the wait with WaitCancelled.
short pollUntil(int fd, short events, Clock::time_point deadline) {
    WaitCancel* token = WaitCancel::current();
    for (;;) {
        pollfd p[2] = {{fd, events, 0}, {token ? token->fd() : -1, POLLIN, 0}};
        const int r = ::poll(p, token ? 2 : 1, millisecondsUntil(deadline));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return POLLERR;
        if (token && p[1].revents && token->takeWake()) throw WaitCancelled{};
        if (p[0].revents || Clock::now() >= deadline) return p[0].revents;
    }
}

std::string seconds(Clock::duration d) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", std::chrono::duration<double>(d).count());
    return text;
}

struct AddrInfoFree {
    void operator()(addrinfo* a) const noexcept {
        if (a) ::freeaddrinfo(a);
    }
};
using AddrInfoList = std::unique_ptr<addrinfo, AddrInfoFree>;

// A name lookup on a thread of its own, so that the caller's wait for it ends by the deadline or
// by Ctrl+C: getaddrinfo() itself cannot be stopped. A lookup that is given up on finishes on its
// own thread and frees what it found.
class Lookup {
public:
    static std::shared_ptr<Lookup> start(const std::string& host, const std::string& service) {
        auto lookup = std::shared_ptr<Lookup>(new Lookup());
        if (::pipe2(lookup->pipe_, O_CLOEXEC | O_NONBLOCK) != 0) return nullptr;
        std::thread([lookup, host, service] {
            addrinfo hints{};
            hints.ai_family = AF_UNSPEC;
            hints.ai_socktype = SOCK_STREAM;
            hints.ai_flags = AI_ADDRCONFIG;
            addrinfo* found = nullptr;
            const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
            {
                std::lock_guard g(lookup->mutex_);
                lookup->rc_ = rc;
                lookup->found_.reset(found);
                lookup->done_ = true;
            }
            const char done = 1;
            [[maybe_unused]] const ssize_t n = ::write(lookup->pipe_[1], &done, 1);
        }).detach();
        return lookup;
    }
    ~Lookup() {
        for (int fd : pipe_)
            if (fd >= 0) ::close(fd);
    }
    int readFd() const { return pipe_[0]; }
    // Whether the lookup has finished; then its result code and the addresses found (taken).
    bool finished(int& rc, AddrInfoList& found) {
        std::lock_guard g(mutex_);
        if (!done_) return false;
        rc = rc_;
        found = std::move(found_);
        return true;
    }

private:
    Lookup() = default;
    std::mutex mutex_;
    bool done_ = false;
    int rc_ = 0;
    AddrInfoList found_;
    int pipe_[2] = {-1, -1};
};

}  // namespace

void TcpConnection::fail(const std::string& what) const { throw SerialError("Network port " + name_ + ": " + what + "."); }

TcpConnection::TcpConnection(const NetworkAddress& address, Clock::time_point deadline) : name_(address.name) {
    const auto start = Clock::now();
    const std::string service = std::to_string(address.port);
    AddrInfoList addresses;
    {
        // An address literal needs no lookup; a name is looked up within the deadline.
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
        addrinfo* found = nullptr;
        if (::getaddrinfo(address.host.c_str(), service.c_str(), &hints, &found) == 0) {
            addresses.reset(found);
        } else {
            const std::shared_ptr<Lookup> lookup = Lookup::start(address.host, service);
            if (!lookup) fail("cannot look up the host " + address.host + " (" + std::strerror(errno) + ")");
            int rc = 0;
            while (!lookup->finished(rc, addresses)) {
                if (Clock::now() >= deadline)
                    fail("the host name " + address.host + " was not found within " + seconds(deadline - start) +
                         " s. Check the name and the name service");
                pollUntil(lookup->readFd(), POLLIN, deadline);
            }
            if (rc != 0)
                fail("cannot find the host " + address.host + " (" + ::gai_strerror(rc) +
                     "). Check the host name in the port's name");
        }
    }

    // Owns a socket until it is connected and handed over.
    struct Socket {
        int fd;
        ~Socket() {
            if (fd >= 0) ::close(fd);
        }
    };
    std::string last_error = "no address";
    for (const addrinfo* a = addresses.get(); a != nullptr; a = a->ai_next) {
        Socket s{::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol)};
        if (s.fd < 0) {
            last_error = std::strerror(errno);
            continue;
        }
        int err = 0;
        if (::connect(s.fd, a->ai_addr, a->ai_addrlen) != 0) {
            err = errno;
            if (err == EINPROGRESS) {
                if (pollUntil(s.fd, POLLOUT, deadline) == 0)
                    fail("no answer from " + address.host + " port " + service + " within " +
                         seconds(deadline - start) +
                         " s. Check that the host is on and reachable and that the port number is right");
                socklen_t len = sizeof err;
                if (::getsockopt(s.fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
            }
        }
        if (err == 0) {
            fd_ = std::exchange(s.fd, -1);
            break;
        }
        last_error = err == ECONNREFUSED ? "connection refused: nothing listens there" : std::strerror(err);
    }
    if (fd_ < 0)
        fail("cannot connect to " + address.host + " port " + service + " (" + last_error +
             "). Check that the terminal server runs and that the host and port are right");
    // Each frame is a few bytes that must leave at once; batching them would add its delay to
    // every exchange.
    const int on = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// A server that sends without TCP_NODELAY holds its next bytes until the last ones are
// acknowledged, and the kernel may delay that acknowledgement by tens of milliseconds (it waits
// for something to send it with): a reply that comes in pieces, as a slow line delivers it, would
// wait that long for each piece after the first. Asking for quick acknowledgement sends the
// pending one at once. Only a wait for more bytes after some have come needs it: the next request
// carries the acknowledgement of a whole reply.
short TcpConnection::waitFor(short events, Clock::time_point deadline) {
    if ((events & POLLIN) && unacknowledged_ && deadline > Clock::now()) {
        const int on = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
        unacknowledged_ = false;
    }
    return pollUntil(fd_, events, deadline);
}

TcpConnection::~TcpConnection() { close(); }

void TcpConnection::close() noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}


bool TcpConnection::waitReadable(Clock::time_point deadline) {
    if (fd_ < 0) return false;
    return waitFor(POLLIN, deadline) != 0;  // a hang-up or error shows in the receive that follows
}

TcpConnection::Received TcpConnection::receive(Bytes& out, std::size_t max_bytes) {
    if (fd_ < 0) return Received::Closed;
    char buffer[4096];
    bool got = false;
    while (max_bytes > 0) {
        const ssize_t n = ::recv(fd_, buffer, std::min(sizeof buffer, max_bytes), MSG_DONTWAIT);
        if (n > 0) {
            out.append(buffer, static_cast<std::size_t>(n));
            max_bytes -= static_cast<std::size_t>(n);
            got = true;
            unacknowledged_ = true;
            if (static_cast<std::size_t>(n) < sizeof buffer) break;
            continue;
        }
        if (n == 0) return got ? Received::Data : Received::Closed;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) break;
        if (got) break;  // the failure shows at the next look
        const int err = errno;
        close();
        if (err == ECONNRESET || err == EPIPE)
            fail("the server ended the connection (" + std::string(std::strerror(err)) +
                 "). Check the terminal server, then connect again");
        fail("receiving failed (" + std::string(std::strerror(err)) + ")");
    }
    return got ? Received::Data : Received::Nothing;
}

void TcpConnection::send(std::string_view bytes, std::chrono::milliseconds stall) {
    if (fd_ < 0) fail("the connection is closed. Connect again");
    std::size_t done = 0;
    auto deadline = Clock::now() + stall;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL: a server that went away gives EPIPE here, not a SIGPIPE that ends the program.
        const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            unacknowledged_ = false;  // what goes out acknowledges what came in
            deadline = Clock::now() + stall;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (waitFor(POLLOUT, deadline) & POLLOUT) continue;
            if (Clock::now() < deadline) continue;
            fail("the connection took no more data for " + seconds(stall) + " s; " + std::to_string(done) + " of " +
                 std::to_string(bytes.size()) + " bytes were sent. Check the terminal server and the network");
        }
        const int err = errno;
        close();
        fail("the server ended the connection (" + std::string(std::strerror(err)) +
             "). Check the terminal server, then connect again");
    }
}

}  // namespace valdane
