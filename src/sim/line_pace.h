#pragma once
// The time a serial line takes: the virtual devices send their replies at the rate the line is set
// to, each character 10 bits (start bit, 8 data bits, stop bit), after the device's processing
// time, and take a request as arrived only once its characters could have crossed the line. A
// pseudo-terminal carries bytes at once; this keeps the line's time for benchmarks, time-left
// figures and scripts.
#include <chrono>
#include <cstddef>

namespace valdane::sim {

// The default of valdane-sim and --simulate; what a device built in C++ gets unless its options
// say otherwise is `instant` (the tests' choice where timing is not what they test).
struct LinePace {
    bool instant = true;  // replies at once, as a pseudo-terminal carries them
    // How long the device takes from the last character of a request to the first of its reply.
    std::chrono::microseconds processing{1000};
};

// The default processing time, as --help states it.
inline constexpr std::chrono::microseconds kDefaultProcessing{1000};

// One character of 10 bits at `baud` (0, an unknown rate: no time).
std::chrono::nanoseconds characterTime(unsigned baud);

// The two directions of one line, each busy until the last character given to it has crossed.
// Times are the steady clock's; the clock itself is the caller's (tests give times).
class LineClock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    // `count` characters of a request, read at `now`: when the last of them has arrived, at the
    // earliest. The request's characters follow those before them on the line.
    TimePoint received(TimePoint now, std::size_t count, unsigned baud);
    // The next character of a reply that may start at `ready`: when it has left completely. Marks
    // the line busy until then.
    TimePoint sent(TimePoint ready, unsigned baud);

private:
    TimePoint in_free_{};   // the host's direction is busy until then
    TimePoint out_free_{};  // the device's direction
};

}  // namespace valdane::sim
