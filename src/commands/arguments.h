#pragma once
// Conversions of command arguments, with the console language's error texts.
#include <initializer_list>
#include <optional>
#include <string>

#include "commands/command_table.h"

namespace valdane {

// A whole number (or truth value); absent gives nullopt. A real number or a text is a TypeError.
std::optional<long long> optionalInt(const Args& args, std::size_t i);
// A register data word: like optionalInt, but a real number above 65535 fails with the width
// error, as the register itself would refuse it.
std::optional<long long> optionalWord(const Args& args, std::size_t i);
long long requiredInt(const Args& args, std::size_t i);
// A data word to send: like optionalWord, limited to -32768..65535 (a negative word goes out as its
// 16-bit two's complement). Anything outside fails with the width error, since the record would
// otherwise cut a large negative number to 16 bits and send another value.
std::optional<long long> optionalDataWord(const Args& args, std::size_t i);
// A data word to send that may be given as a real number, cut toward zero to a whole number first.
// Outside -32768..65535 fails with the width error; NaN with a ValueError.
std::optional<long long> optionalTruncatedWord(const Args& args, std::size_t i);
// A whole or real number as a double; absent gives nullopt.
std::optional<double> optionalReal(const Args& args, std::size_t i);
// As optionalReal, but absent is a TypeError.
double requiredReal(const Args& args, std::size_t i);
// A non-negative count of bytes.
std::size_t byteCount(const Args& args, std::size_t i);
// Text or bytes, as bytes (text is encoded as UTF-8).
std::string textOrBytes(const Args& args, std::size_t i);

// A port given as a number or a text such as "COM3"; anything else is a TypeError.
PortDesignation portDesignation(const Value& v);
// A baud rate: absent gives nullopt; a whole number above 0, else a TypeError or ValueError.
std::optional<unsigned long long> baudRate(const Value& v);

// A register built from the catalogue for address with data given as a signed whole number.
RegisterPtr makeRegister(unsigned address, long long data = 0);
// Sets a field of a register from an argument when the argument is given.
void setFieldIfGiven(Register& reg, const std::string& field_name, const Args& args, std::size_t i);

// (status text, value)
inline Value result(const std::string& status, Value value) { return pair(Value(status), std::move(value)); }
inline Value result(const TransactionStatus& status, Value value) { return result(status.text(), std::move(value)); }
inline Value result(TransactionResult r) { return pair(Value(r.first.text()), Value(std::move(r.second))); }

// The status of a command made of several exchanges: the first that is not OK, else OK, so that
// a failed later exchange is never reported as success.
inline const TransactionStatus& firstFailure(std::initializer_list<const TransactionStatus*> statuses) {
    static const TransactionStatus ok = TransactionStatus::reply(ReplyStatus::OK);
    for (const TransactionStatus* s : statuses)
        if (!s->ok()) return *s;
    return ok;
}

// Data word read as 16-bit two's complement.
inline long long signedWord(unsigned data) { return data >= 32768 ? static_cast<long long>(data) - 65536 : data; }

}  // namespace valdane
