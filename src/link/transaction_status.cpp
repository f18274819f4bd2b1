/*
 * Builds the two statuses whose text carries numbers. Like every non-reply kind, they store status
 * OK, yet ok() and is() stay false because both also require Kind::Reply.
 */
#include "link/transaction_status.h"

#include <cstdio>

namespace valdane {

TransactionStatus TransactionStatus::replyLength(std::size_t received) {
    return {Kind::ReplyLength, ReplyStatus::OK,
            "Reply length error (expected 4 bytes, received " + std::to_string(received) + ")"};
}

TransactionStatus TransactionStatus::checksumError(unsigned expected, unsigned received) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "Checksum error (expected 0x%X, received 0x%X)", expected, received);
    return {Kind::ChecksumError, ReplyStatus::OK, buf};
}

}  // namespace valdane
