/*
 * Each direction stays busy until its last character has crossed, starting from the later of the
 * given time and when the line was last free.
 */
#include "sim/line_pace.h"

#include <algorithm>

namespace valdane::sim {

std::chrono::nanoseconds characterTime(unsigned baud) {
    if (baud == 0) return std::chrono::nanoseconds(0);
    // Ten bits per character: at 9600 baud, 10,000,000,000 / 9600 gives 1,041,666 ns.
    return std::chrono::nanoseconds(10'000'000'000LL / baud);
}

LineClock::TimePoint LineClock::received(TimePoint now, std::size_t count, unsigned baud) {
    in_free_ = std::max(now, in_free_) + characterTime(baud) * static_cast<long long>(count);
    return in_free_;
}

LineClock::TimePoint LineClock::sent(TimePoint ready, unsigned baud) {
    out_free_ = std::max(ready, out_free_) + characterTime(baud);
    return out_free_;
}

}  // namespace valdane::sim
