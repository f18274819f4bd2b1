// What the user reads as a command's status, and which outcomes count as the module's OK.
#include <gtest/gtest.h>

#include "link/transaction_status.h"

namespace valdane {
namespace {

TEST(TransactionStatus, TextsAndOnlyAValidOkReplyIsOk) {
    const struct {
        TransactionStatus status;
        const char* text;
        bool ok;
    } cases[] = {
        {TransactionStatus::reply(ReplyStatus::OK), "OK", true},
        {TransactionStatus::reply(ReplyStatus::XE), "XE", false},
        {TransactionStatus::reply(ReplyStatus::AEA), "AEA", false},
        {TransactionStatus::reply(ReplyStatus::CP), "CP", false},
        {TransactionStatus::noResponse(), "No response", false},
        {TransactionStatus::replyLength(3), "Reply length error (expected 4 bytes, received 3)", false},
        {TransactionStatus::communicationError(), "Communication error", false},
        {TransactionStatus::checksumError(0xA, 0x3), "Checksum error (expected 0xA, received 0x3)", false},
        {TransactionStatus::addressMismatch(), "Register address mismatched", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.status.text(), c.text);
        EXPECT_EQ(c.status.ok(), c.ok);
    }
    // A frame fault is never taken for the reply status it may carry.
    EXPECT_FALSE(TransactionStatus::checksumError(1, 2).is(ReplyStatus::OK));
    EXPECT_TRUE(TransactionStatus::reply(ReplyStatus::AEA).is(ReplyStatus::AEA));
}

}  // namespace
}  // namespace valdane
