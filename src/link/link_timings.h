#pragma once
// Every fixed wait of the command object on its line, in one place. The defaults are the
// program's; tests shorten them (a silent module then costs milliseconds instead of seconds).
// Nothing here is part of the user's commands.
#include <chrono>

namespace valdane {

struct LinkTimings {
    using ms = std::chrono::milliseconds;

    // A direct frame read: each attempt waits the read time-out, and a reply that has not come
    // after all attempts is missing (the filler reply stands in for it).
    ms read_timeout{250};
    int read_attempts = 8;
    // A reply line of a chassis controller, and its answer to the pass line.
    ms bridge_line_timeout{1000};
    // The amplifier: the port's read time-out, and the time its answer is given to arrive.
    ms amplifier_read_timeout{1000};
    ms amplifier_answer_wait{500};
    // The firmware upgrade's fixed pauses: after each quiet line to the controller, between
    // polls of the image check, after the run step; and how long the check may stay pending.
    ms upgrade_quiet_pause{1000};
    ms upgrade_poll_pause{500};
    ms upgrade_run_pause{500};
    ms upgrade_check_limit{std::chrono::seconds(120)};
};

}  // namespace valdane
