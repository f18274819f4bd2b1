#pragma once
// A server thread on the master side of a pseudo-terminal: gathers the bytes a client writes,
// hands them to the device's handler, which takes the complete requests from the front and
// returns what to send back, and drops an incomplete request once its bytes stop arriving for a
// while, so that a stray byte does not put the device out of step for good.
#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <mutex>
#include <string>
#include <thread>

#include "base/bytes.h"
#include "sim/line_pace.h"
#include "sim/pty.h"

namespace valdane::sim {

class PtyServer {
public:
    // Takes the complete requests from the front of `pending` (the line runs at `line_baud`) and
    // returns the bytes to send back (none: stay silent).
    using Consume = std::function<Bytes(Bytes& pending, unsigned line_baud)>;
    // Told how many bytes of an incomplete request were dropped.
    using Dropped = std::function<void(std::size_t)>;

    // Opens the pseudo-terminal and starts serving. `gap` 0: never drop. SerialError when no
    // pseudo-terminal can be had. `what` names the device in error texts ("Virtual module").
    // `pace`: at once, or in the line's time (requests arrive and replies leave at its rate).
    PtyServer(std::string what, unsigned initial_baud, std::chrono::milliseconds gap, Consume consume,
              Dropped dropped, LinePace pace = {});
    ~PtyServer();  // stops the server
    PtyServer(const PtyServer&) = delete;
    PtyServer& operator=(const PtyServer&) = delete;

    const std::string& devicePath() const { return pty_.slavePath(); }
    // Sends bytes after a pause, in order with anything else scheduled: for replies that come
    // late or in parts. The pause counts from when the reply may start (in the line's time: the
    // request's last character and the processing time). Call from the consume function only (it
    // runs on the server thread).
    void later(std::chrono::milliseconds delay, Bytes bytes);
    // Stops the server thread and waits for it; safe to call more than once.
    void stop();
    bool running() const;
    std::string serverError() const;

private:
    void serve();
    bool writeAll(const Bytes& bytes);
    // Writes the scheduled bytes that are due; the time until the next is due (negative: none
    // left), or nullopt when the server is to end.
    std::optional<std::chrono::steady_clock::duration> writeDue();
    void fail(std::string why);

    std::string what_;
    Pty pty_;
    std::chrono::milliseconds gap_;
    Consume consume_;
    Dropped dropped_;
    int wake_fd_ = -1;       // written by stop() to wake the server's poll()
    std::mutex stop_mutex_;  // serialises stop()
    mutable std::mutex mutex_;
    bool running_ = true;
    std::string error_;
    struct Scheduled {
        std::chrono::steady_clock::time_point at;
        Bytes bytes;
        unsigned baud = 0;     // the line's rate when it was scheduled (paced)
        std::size_t sent = 0;  // bytes of it written (paced: one character at a time)
    };
    LinePace pace_;
    // Server thread only: the line's two directions, the time the next character of the front
    // entry has left (paced), and when the reply being made may start.
    LineClock line_;
    std::optional<std::chrono::steady_clock::time_point> next_character_;
    std::chrono::steady_clock::time_point reply_start_{};
    unsigned reply_baud_ = 0;
    std::deque<Scheduled> scheduled_;  // server thread only, in time order
    std::thread thread_;
};

}  // namespace valdane::sim
