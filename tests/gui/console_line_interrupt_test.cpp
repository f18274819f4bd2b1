// A command waiting on a silent line: Ctrl+C ends it, and the link works afterwards.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include "gui_environment.h"

namespace valdane::gui_test {
namespace {

TEST(ConsoleInterruptLine, CtrlCEndsACommandWaitingOnASilentLine) {
    // COM9 is a pseudo-terminal that nobody answers on.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    ::setenv("VALDANE_COM9", ::ptsname(master), 1);

    const std::size_t from = mark();
    type("it.connect(9)");
    key(WXK_RETURN);
    ASSERT_FALSE(shell().idle());
    // Let it wait on the line for a moment, then interrupt.
    pumpUntil([] { return false; }, std::chrono::seconds(1));
    ASSERT_FALSE(shell().idle());
    key('C', wxMOD_CONTROL);
    ASSERT_TRUE(pumpUntil([] { return shell().idle(); }));
    pump();
    const std::string shown = textSince(from);
    EXPECT_NE(shown.find("KeyboardInterrupt\n>>> "), std::string::npos) << shown;

    // The link lock was let go and the next command works.
    EXPECT_EQ(run("it.connect(1)"), "(9600, 'Connected')\n");
    EXPECT_EQ(run("it.disconnect()"), "");
    ::close(master);
    ::unsetenv("VALDANE_COM9");
}

}  // namespace
}  // namespace valdane::gui_test
