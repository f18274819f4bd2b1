#pragma once
// Link timings for tests against virtual devices, which answer at once: a missing reply costs 0.4 s
// instead of 2 s, a silent controller 0.3 s instead of 1 s.
// The bounds stay generous enough for a loaded machine (every wait restarts as bytes arrive).
#include <chrono>

#include "link/link_timings.h"

namespace valdane::testing {

inline LinkTimings shortTimings() {
    using std::chrono::milliseconds;
    LinkTimings t;
    t.read_timeout = milliseconds(50);
    t.bridge_line_timeout = milliseconds(300);
    t.amplifier_read_timeout = milliseconds(200);
    t.amplifier_answer_wait = milliseconds(100);
    t.upgrade_quiet_pause = milliseconds(0);
    t.upgrade_poll_pause = milliseconds(1);
    t.upgrade_run_pause = milliseconds(0);
    return t;
}

}  // namespace valdane::testing
