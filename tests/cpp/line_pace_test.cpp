// The line's time of the virtual devices: the schedule of characters (computed, no clock read),
// and a paced module that still answers every request in order, whole and at the right rate.
#include <gtest/gtest.h>

#include "register_model/catalogue.h"
#include "sim/line_pace.h"
#include "sim_fixture.h"

using namespace valdane;
using namespace valdane::testing;
using namespace std::chrono_literals;
using sim::LineClock;

TEST(LinePace, ACharacterIsTenBitsAtTheLineRate) {
    const struct {
        unsigned baud;
        std::chrono::nanoseconds time;
    } cases[] = {{9600, 1'041'666ns}, {19200, 520'833ns}, {57600, 173'611ns}, {115200, 86'805ns}, {0, 0ns}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.baud);
        EXPECT_EQ(sim::characterTime(c.baud), c.time);
    }
}

TEST(LinePace, CharactersQueueBehindThoseAlreadyOnTheLine) {
    const LineClock::TimePoint t0{1s};
    const auto c = sim::characterTime(9600);
    LineClock line;
    // A request read at once arrives when its last character could have crossed.
    EXPECT_EQ(line.received(t0, 4, 9600), t0 + 4 * c);
    // Read before the line was free again: it follows the first request.
    EXPECT_EQ(line.received(t0 + c, 4, 9600), t0 + 8 * c);
    // Read long after: it starts when it was read.
    EXPECT_EQ(line.received(t0 + 1s, 1, 9600), t0 + 1s + c);

    // The reply's characters: the first one character after it may start, each next one
    // behind it, a reply that may start later from then on; the directions are apart.
    const LineClock::TimePoint ready = t0 + 4 * c + 1ms;
    EXPECT_EQ(line.sent(ready, 9600), ready + c);
    EXPECT_EQ(line.sent(ready, 9600), ready + 2 * c);
    EXPECT_EQ(line.sent(ready + c, 9600), ready + 3 * c);
    EXPECT_EQ(line.sent(ready + 1s, 115200), ready + 1s + sim::characterTime(115200));
}

TEST(LinePace, APacedModuleAnswersEveryRequestWholeAndInOrder) {
    sim::Options options;
    options.pace.instant = false;
    SimLink link(options);
    const Bytes nop_reply = link.transact(false, reg::NOP).raw;
    ASSERT_TRUE(decode(nop_reply).checksum_ok);
    // Requests sent back to back: the replies follow each other, a spoilt one too.
    link.module().injectFault(sim::Fault::PartialReply);
    link.send(requestFrame(false, reg::NOP, 0) + requestFrame(false, reg::NOP, 0) +
              requestFrame(true, reg::CHANNEL, 7));
    EXPECT_EQ(link.receive(6), nop_reply.substr(0, 2) + nop_reply);
    const Reply written = decode(link.receive(4));
    EXPECT_TRUE(written.checksum_ok);
    EXPECT_EQ(written.address, reg::CHANNEL);
    EXPECT_EQ(written.data, 7u);
    // A rate change is answered at the old rate, and the line's time follows the new one.
    EXPECT_EQ(link.write(reg::IOCAP, 0x1040).status, 0u);  // 115200
    link.open(115200);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(link.read(reg::NOP).raw, nop_reply);
    EXPECT_EQ(link.port().bytesWaiting(), 0u);
}
