#pragma once
// The outcome of one register transaction: the status the module answered with, or what was
// wrong with the reply frame. Commands test it by kind; the user sees only its text, as the
// first item of a command's result ("OK", "XE", "AEA", "CP", "No response", ...).
#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>

#include "link/frame_codec.h"

namespace valdane {

class TransactionStatus {
public:
    enum class Kind {
        Reply,               // a valid reply frame: its status (OK, XE, AEA or CP)
        NoResponse,          // a NOP answered only by the filler of a silent line
        ReplyLength,         // fewer or more bytes than a frame
        CommunicationError,  // the module saw a fault in the request
        ChecksumError,
        AddressMismatch,     // the reply is for another register
    };

    // A valid reply frame with the module's status.
    static TransactionStatus reply(ReplyStatus status) { return {Kind::Reply, status, statusSymbol(status)}; }
    static TransactionStatus noResponse() { return {Kind::NoResponse, ReplyStatus::OK, "No response"}; }
    static TransactionStatus replyLength(std::size_t received);
    static TransactionStatus communicationError() {
        return {Kind::CommunicationError, ReplyStatus::OK, "Communication error"};
    }
    static TransactionStatus checksumError(unsigned expected, unsigned received);
    static TransactionStatus addressMismatch() {
        return {Kind::AddressMismatch, ReplyStatus::OK, "Register address mismatched"};
    }

    Kind kind() const { return kind_; }
    // A valid reply whose status is OK: the module did what was asked.
    bool ok() const { return is(ReplyStatus::OK); }
    // A valid reply with this status.
    bool is(ReplyStatus status) const { return kind_ == Kind::Reply && status_ == status; }
    const std::string& text() const { return text_; }

    friend bool operator==(const TransactionStatus& s, std::string_view text) { return s.text_ == text; }
    friend std::ostream& operator<<(std::ostream& out, const TransactionStatus& s) { return out << s.text_; }

private:
    TransactionStatus(Kind kind, ReplyStatus status, std::string text)
        : kind_(kind), status_(status), text_(std::move(text)) {}

    Kind kind_;
    ReplyStatus status_;
    std::string text_;
};

}  // namespace valdane
