// Configuration, status, threshold, trigger and rate commands, against the virtual module.
#include <gtest/gtest.h>

#include "command_sim_fixture.h"
#include "base/errors.h"
#include "register_model/catalogue.h"

using namespace valdane;
using namespace valdane::testing;
using sim::Fault;
using sim::ForcedReply;

namespace {

struct Configuration : CommandsOnSim {
    // The module answers IOCAP without acting on it, so that a rate write leaves its rate alone.
    void ignoreIoCapWrites() { module.forceReply(reply(reg::IOCAP, ReplyStatus::OK, std::nullopt, 0, 0, false)); }
};

// One row: the command, its arguments and every frame it must send; the loop also expects the
// returned register to sit at the first frame's address.
struct Case {
    const char* name;
    std::vector<Value> args;
    std::vector<Frame> frames;
};

}  // namespace

TEST_F(Configuration, FieldAndStatusCommandsSendOneFrame) {
    // Rows such as ioCap 57600 write a new rate; acted on, that write would move the module off
    // the rate the link uses, and every later row would go unanswered.
    ignoreIoCapWrites();
    // The rows show how arguments become data: genCfg 1 or true writes 0x8000 and 0 writes 0x0000,
    // yet statusF 0 only reads; ioCap's second argument clears 0x1000 (57600 gives 0x1030, with
    // false 0x0030); resena 1, 0, 1 sets 0x0001 and 0x0008, giving 0x0009; an ioCap call with no
    // rate reads even when given a second argument.
    const Case cases[] = {
        {"genCfg", {}, {R(reg::GENCFG)}},
        {"genCfg", {1}, {W(reg::GENCFG, 0x8000)}},
        {"genCfg", {0}, {W(reg::GENCFG, 0x0000)}},
        {"genCfg", {true}, {W(reg::GENCFG, 0x8000)}},
        {"ioCap", {}, {R(reg::IOCAP)}},
        {"ioCap", {57600}, {W(reg::IOCAP, 0x1030)}},
        {"ioCap", {57600, false}, {W(reg::IOCAP, 0x0030)}},
        {"ioCap", {"115200"}, {W(reg::IOCAP, 0x1040)}},
        {"ioCap", {Value(), false}, {R(reg::IOCAP)}},
        {"resena", {}, {R(reg::RESENA)}},
        {"resena", {Value(), 1}, {W(reg::RESENA, 0x0002)}},
        {"resena", {1, 0, 1}, {W(reg::RESENA, 0x0009)}},
        {"statusF", {}, {R(reg::STATUSF)}},
        {"statusF", {0}, {R(reg::STATUSF)}},
        {"statusF", {1}, {W(reg::STATUSF, 0x0080)}},
        {"statusF", {0, 0, 0, 0, 0, 0, 1, true}, {W(reg::STATUSF, 0x0003)}},
        {"statusW", {0, 1, 0, 0, 1}, {W(reg::STATUSW, 0x0048)}},
        {"statusW", {Value(), Value(), 1}, {W(reg::STATUSW, 0x0020)}},
    };
    for (const Case& c : cases) {
        // A command appears in several rows, so the trace also names the argument count.
        SCOPED_TRACE(std::string(c.name) + " with " + std::to_string(c.args.size()) + " arguments");
        const Value r = run(c.name, c.args);
        EXPECT_EQ(statusOf(r), "OK");
        // Each row has one frame, so the returned register must be the one that frame addressed.
        EXPECT_EQ(registerOf(r)->address(), c.frames[0].address);
        // sent() also clears the module's log, so each row compares only its own frames.
        EXPECT_EQ(sent(), c.frames);
    }
}

// Each command reads its register, then writes back the value read with only the fields its
// arguments name changed; with no argument it only reads.
TEST_F(Configuration, TriggerCommandsWriteTheirFieldsOverTheValueRead) {
    struct TriggerCase {
        const char* name;
        unsigned address;
        unsigned held;
        std::vector<Value> args;
        std::vector<Frame> frames;
    };
    // Worked examples: srqT 0 over 0x1FFF clears 0x1000, giving 0x0FFF; mcb 0, 1, 0 over 0x0048
    // clears 0x0008 and sets 0x0002 while 0x0040 stays, giving 0x0042; fatalT over 0x0001 keeps
    // that bit and adds two, giving 0x0821.
    const TriggerCase cases[] = {
        {"srqT", reg::SRQT, 0x1FFF, {}, {R(reg::SRQT)}},
        {"srqT", reg::SRQT, 0x1FFF, {0}, {R(reg::SRQT), W(reg::SRQT, 0x0FFF)}},
        {"srqT", reg::SRQT, 0x0000, {Value(), Value(), Value(), Value(), Value(), Value(), 1},
         {R(reg::SRQT), W(reg::SRQT, 0x0040)}},
        {"fatalT", reg::FATALT, 0x0001, {1, Value(), Value(), Value(), 1}, {R(reg::FATALT), W(reg::FATALT, 0x0821)}},
        {"almT", reg::ALMT, 0x0004, {1, Value(), Value(), Value(), Value(), Value(), Value(), true},
         {R(reg::ALMT), W(reg::ALMT, 0x0805)}},
        {"almT", reg::ALMT, 0x0F0F, {}, {R(reg::ALMT)}},
        {"mcb", reg::MCB, 0x0008, {Value(), Value(), Value(), Value(), Value(), 1}, {R(reg::MCB), W(reg::MCB, 0x0048)}},
        {"mcb", reg::MCB, 0x0048, {0, 1, 0}, {R(reg::MCB), W(reg::MCB, 0x0042)}},
        {"mcb", reg::MCB, 0x0008, {}, {R(reg::MCB)}},
    };
    for (const TriggerCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The register is preset on every row, since otherwise an earlier row's write would be
        // what the next read finds.
        module.setRegister(static_cast<std::uint8_t>(c.address), static_cast<std::uint16_t>(c.held));
        const Value r = run(c.name, c.args);
        EXPECT_EQ(statusOf(r), "OK");
        // The returned register holds the data written when a write followed, else the value read.
        EXPECT_EQ(registerOf(r)->data(), c.frames.back().write ? c.frames.back().data : c.held);
        EXPECT_EQ(sent(), c.frames);
    }
}

// The forced XE answers the read, so the command stops there: one frame sent, status XE, and the
// preset 0x0001 still in the module.
TEST_F(Configuration, TriggerCommandWhoseReadFailsWritesNothing) {
    module.setRegister(reg::FATALT, 0x0001);
    module.forceReply(reply(reg::FATALT, ReplyStatus::XE, 0x0001));
    const Value r = run("fatalT", {Value(), Value(), Value(), Value(), 1});
    EXPECT_EQ(statusOf(r), "XE");
    EXPECT_EQ(registerOf(r)->address(), static_cast<unsigned>(reg::FATALT));
    EXPECT_EQ(sent(), std::vector<Frame>{R(reg::FATALT)});
    EXPECT_EQ(module.registerValue(reg::FATALT), 0x0001);
}

// Another thread's write to the register cannot fall between the read and the write back.
TEST_F(Configuration, TriggerReadModifyWriteHoldsTheLink) {
    {
        // Another thread reads PWR over the same link during the whole loop; leaving the block
        // joins that thread before the log is read.
        BackgroundReads other(it);
        // i % 2 alternates the argument between 0 and 1 on each call.
        for (int i = 0; i < 40; ++i) EXPECT_EQ(statusOf(run("mcb", {i % 2})), "OK");
    }
    const std::vector<Frame> frames = sent();
    // A frame for another register straight after an MCB read would be the other thread's PWR read
    // falling between this command's read and its write back; a final frame has no successor and
    // is not checked.
    for (std::size_t i = 0; i + 1 < frames.size(); ++i) {
        if (frames[i] == R(reg::MCB)) {
            EXPECT_EQ(frames[i + 1].address, static_cast<unsigned>(reg::MCB));
        }
    }
}

TEST_F(Configuration, ThresholdsAreUnsignedAndZeroUnlessOk) {
    struct WordCase {
        const char* name;
        std::vector<Value> args;
        std::optional<ForcedReply> forced;
        Frame frame;
        std::string status;
        long long value;
    };
    // fPowTh -1 is written as 0xFFFF and returned as 65535, and a forced 0xFFFF also reads as
    // 65535; an XE or CP reply returns 0 whatever data it carried (0x1234, 7).
    const WordCase cases[] = {
        {"fPowTh", {}, std::nullopt, R(reg::FPOWTH), "OK", 300},
        {"fPowTh", {-1}, std::nullopt, W(reg::FPOWTH, 0xFFFF), "OK", 65535},
        {"wPowTh", {250}, std::nullopt, W(reg::WPOWTH, 250), "OK", 250},
        {"fFreqTh", {}, std::nullopt, R(reg::FFREQTH), "OK", 25},
        {"wFreqTh", {}, reply(reg::WFREQTH, ReplyStatus::OK, 0xFFFF), R(reg::WFREQTH), "OK", 65535},
        {"fThermTh", {}, reply(reg::FTHERMTH, ReplyStatus::XE, 0x1234), R(reg::FTHERMTH), "XE", 0},
        {"wThermTh", {}, reply(reg::WTHERMTH, ReplyStatus::CP, 7), R(reg::WTHERMTH), "CP", 0},
    };
    for (const WordCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Only rows with a forced reply set one, so the others get the module's own answer.
        if (c.forced) module.forceReply(*c.forced);
        const Value r = run(c.name, c.args);
        EXPECT_EQ(statusOf(r), c.status);
        EXPECT_EQ(intOf(r), c.value);
        EXPECT_EQ(sent(), std::vector<Frame>{c.frame});
    }
}

// SetUp connected at the module's starting rate, which this read reports as 9600.
TEST_F(Configuration, BaudrateReadsTheRateInUse) {
    const Value r = run("baudrate");
    EXPECT_EQ(statusOf(r), "OK");
    EXPECT_EQ(intOf(r), 9600);
    EXPECT_EQ(sent(), std::vector<Frame>{R(reg::IOCAP)});
}

// Writing 57600 sends 0x1030 to IOCAP, then the command moves the link and reads IOCAP back over
// it; the port stays kCom, and a nop shows link and module still agree.
TEST_F(Configuration, BaudrateMovesModuleAndLinkToTheNewRate) {
    const Value r = run("baudrate", {57600});
    EXPECT_EQ(statusOf(r), "OK");
    EXPECT_EQ(intOf(r), 57600);
    EXPECT_EQ(sent(), (std::vector<Frame>{W(reg::IOCAP, 0x1030), R(reg::IOCAP)}));
    EXPECT_EQ(module.baud(), 57600u);
    EXPECT_EQ(it.baud(), 57600u);
    EXPECT_EQ(it.port(), static_cast<unsigned long>(kCom));
    EXPECT_EQ(statusOf(run("nop")), "OK");

    // A rate given as text is taken as the same symbol and moves both back to 9600.
    const Value back = run("baudrate", {"9600"});
    EXPECT_EQ(statusOf(back), "OK");
    EXPECT_EQ(intOf(back), 9600);
    EXPECT_EQ(it.baud(), 9600u);
}

// Rows run in order over one connection, each expecting the same rate on link and module
// afterwards; status is either the reply's status or the command's own message.
TEST_F(Configuration, BaudrateFailuresLeaveTheLinkAsItWas) {
    struct BaudCase {
        const char* what;
        std::vector<Value> args;
        std::vector<ForcedReply> forced;
        std::string status;
        unsigned long long link_baud;
    };
    // Only the last row leaves both at 57600, so it has to stay last: every other row expects 9600
    // at its start and end.
    const BaudCase cases[] = {
        {"write refused", {57600}, {reply(reg::IOCAP, ReplyStatus::XE)}, "XE", 9600},
        {"module kept its rate", {57600}, {reply(reg::IOCAP, ReplyStatus::OK, 0x0044)}, "Unable to configure baud rate57600",
         9600},
        {"new rate without a symbol", {57600}, {reply(reg::IOCAP, ReplyStatus::OK, 0x00A4)}, "Unable to configure baud rate57600",
         9600},
        {"supported rate lower", {57600}, {reply(reg::IOCAP, ReplyStatus::OK, 0x1033)}, "Supported baud rate mismatched 57600",
         9600},
        {"supported rate without a symbol", {57600}, {reply(reg::IOCAP, ReplyStatus::OK, 0x1037)},
         "Supported baud rate mismatched code 7", 9600},
        {"read refused", {}, {reply(reg::IOCAP, ReplyStatus::CP)}, "CP", 9600},
        {"read: supported rate lower", {}, {reply(reg::IOCAP, ReplyStatus::OK, 0x0003)},
         "Supported baud rate mismatched (expected 115200, received 57600)", 9600},
        {"read: supported rate without a symbol", {}, {reply(reg::IOCAP, ReplyStatus::OK, 0x000F)},
         "Supported baud rate mismatched (expected 115200, received code 15)", 9600},
        {"read: rate without a symbol", {}, {reply(reg::IOCAP, ReplyStatus::OK, 0x0094)}, "Unknown baud rate (received code 9)",
         9600},
        // The module switches; the read back over the reopened link disagrees.
        {"read back differs", {57600}, {reply(reg::IOCAP, ReplyStatus::OK, 0x0004, 1)}, "Unable to configure baud rate 57600",
         57600},
    };
    for (const BaudCase& c : cases) {
        SCOPED_TRACE(c.what);
        for (const ForcedReply& f : c.forced) module.forceReply(f);
        const Value r = run("baudrate", c.args);
        EXPECT_EQ(statusOf(r), c.status);
        // Every failure returns 0 as its value.
        EXPECT_EQ(intOf(r), 0);
        EXPECT_EQ(it.baud(), c.link_baud);
        EXPECT_EQ(module.baud(), c.link_baud);
        // A nop after each row shows the link still reaches the module at that rate.
        EXPECT_EQ(statusOf(run("nop")), "OK");
        // Drops this row's forced replies so none is left over for the next row.
        module.clearFaults();
    }
}

// health reads the register whose address VALDANE_HEALTH_ADDRESS gives; when that is unset it
// raises a UsageError naming the variable.
TEST_F(Configuration, HealthNeedsItsAddressSetting) {
    ::unsetenv("VALDANE_HEALTH_ADDRESS");
    try {
        run("health");
        ADD_FAILURE() << "health() ran without an address";
    } catch (const UsageError& e) {
        EXPECT_NE(std::string(e.what()).find("VALDANE_HEALTH_ADDRESS"), std::string::npos);
    }
    // Each text here raises UsageError: 256 needs more than one byte, 0x has no digits, and -1,
    // abc and 0x1G match no accepted form.
    for (const char* bad : {"256", "0x", "abc", "-1", "0x1G"}) {
        ::setenv("VALDANE_HEALTH_ADDRESS", bad, 1);
        EXPECT_THROW(run("health"), UsageError) << bad;
    }
    // No rejected address reaches the module.
    EXPECT_TRUE(sent().empty());

    module.setRegister(0x70, 0x0005);
    // Hex with either prefix case and decimal 112 all name 0x70, so each reads back the preset 5.
    for (const char* good : {"0x70", "112", "0X70"}) {
        ::setenv("VALDANE_HEALTH_ADDRESS", good, 1);
        const Value r = run("health");
        EXPECT_EQ(statusOf(r), "OK");
        EXPECT_EQ(registerOf(r)->data(), 5u);
        EXPECT_EQ(sent(), std::vector<Frame>{R(0x70)});
    }
    ::unsetenv("VALDANE_HEALTH_ADDRESS");
}

// An empty error accepts any message; type_error says whether TypeError or ValueError is expected.
TEST_F(Configuration, BadArgumentsRaiseBeforeAnythingIsSent) {
    struct Bad {
        const char* name;
        std::vector<Value> args;
        std::string error;  // expected message; empty: any message
        bool type_error = false;
    };
    // fPowTh 1.5 is a TypeError but 70000.0 fails on length as a ValueError; -1 passes elsewhere
    // as 0xFFFF while -40000 does not; wPowTh refuses text, unlike baudrate's symbols.
    const Bad cases[] = {
        {"genCfg", {2}, kExceedsLength},
        {"genCfg", {1.0}, "'float' object cannot be interpreted as an integer", true},
        {"ioCap", {57601}, "57601 is an unknown symbol."},
        {"ioCap", {57600.0}, "'float' object cannot be interpreted as an integer", true},
        {"ioCap", {57600, 2}, kExceedsLength},
        {"baudrate", {57601}, "57601 is an unknown symbol."},
        {"baudrate", {"fast"}, "fast is an unknown symbol."},
        {"baudrate", {9600.0}, "'float' object cannot be interpreted as an integer", true},
        {"statusF", {2}, kExceedsLength},
        {"statusW", {0, 0, 0, 0.5}, "", true},
        {"srqT", {Value(), Value(), Value(), Value(), Value(), Value(), 2}, kExceedsLength},
        {"mcb", {1.0}, "", true},
        {"resena", {Value(), Value(), -1}, ""},
        {"fPowTh", {1.5}, "'float' object cannot be interpreted as an integer", true},
        {"fPowTh", {70000}, kExceedsLength},
        {"fPowTh", {70000.0}, kExceedsLength},
        {"fPowTh", {-40000}, kExceedsLength},
        {"wPowTh", {"300"}, "", true},
        {"fFreqTh", {1}, "", true},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.name);
        // Any other kind of exception escapes the loop and fails the test.
        try {
            run(c.name, c.args);
            ADD_FAILURE() << "no error";
        } catch (const TypeError& e) {
            EXPECT_TRUE(c.type_error) << e.what();
            if (!c.error.empty()) {
                EXPECT_EQ(e.what(), c.error);
            }
        } catch (const ValueError& e) {
            EXPECT_FALSE(c.type_error) << e.what();
            if (!c.error.empty()) {
                EXPECT_EQ(e.what(), c.error);
            }
        }
        // Every rejection happens before any frame is sent.
        EXPECT_TRUE(sent().empty());
    }
}
