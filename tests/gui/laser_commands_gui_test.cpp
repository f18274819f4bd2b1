// Laser commands typed at the console against the virtual module that serves COM1, as with
// valdane-cli --simulate: each shows its result pair.
#include <gtest/gtest.h>

#include "gui_environment.h"

namespace valdane::gui_test {
namespace {

TEST(LaserCommandsAtTheConsole, IdentityChannelAndFrequencyShowTheirPairs) {
    EXPECT_EQ(run("it.connect(1)"), "(9600, 'Connected')\n");
    EXPECT_EQ(run("it.serNo()"), "('OK', (10, 'SIM0000001'))\n");
    EXPECT_EQ(run("it.channel(3)"), "('OK', 3)\n");
    // The module starts with its first channel at 191.5 THz on a 50 GHz grid.
    EXPECT_EQ(run("it.lf()"), "('OK', 191.6)\n");

    const std::string refused = run("it.channel(2**32)");
    EXPECT_TRUE(refused.starts_with("Traceback (most recent call last):\n")) << refused;
    EXPECT_TRUE(refused.ends_with("ValueError: Value exceeds length of this bit field.\n")) << refused;
    EXPECT_EQ(run("it.channel()"), "('OK', 3)\n");
    EXPECT_EQ(run("it.disconnect()"), "");
}

}  // namespace
}  // namespace valdane::gui_test
