// The program's fixed waits on the line. Tests run with shorter ones (test_timings.h), so these
// values are pinned here: a changed default fails this test.
#include <gtest/gtest.h>

#include "link/itla.h"
#include "link/link_timings.h"

namespace valdane {
namespace {

TEST(LinkTimings, TheProgramsDefaults) {
    using std::chrono::milliseconds;
    const LinkTimings t = ITLA().timings();
    EXPECT_EQ(t.read_timeout, milliseconds(250));
    EXPECT_EQ(t.read_attempts, 8);  // a missing reply costs 8 x 250 ms
    EXPECT_EQ(t.bridge_line_timeout, milliseconds(1000));
    EXPECT_EQ(t.amplifier_read_timeout, milliseconds(1000));
    EXPECT_EQ(t.amplifier_answer_wait, milliseconds(500));
    EXPECT_EQ(t.upgrade_quiet_pause, milliseconds(1000));
    EXPECT_EQ(t.upgrade_poll_pause, milliseconds(500));
    EXPECT_EQ(t.upgrade_run_pause, milliseconds(500));
    EXPECT_EQ(t.upgrade_check_limit, milliseconds(120000));
}

}  // namespace
}  // namespace valdane
