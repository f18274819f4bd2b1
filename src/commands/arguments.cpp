/*
 * Converts command arguments held as Values into native numbers, texts, ports and baud rates,
 * raising Python-style TypeError and ValueError. The word readers build on one another.
 * optionalInt maps None, bool and whole numbers. optionalWord adds a check for floats that are too
 * large. optionalDataWord limits words to -32768..65535. optionalTruncatedWord also accepts
 * floats, cut toward zero.
 */
#include "commands/arguments.h"

#include <cmath>

#include "base/errors.h"

namespace valdane {

namespace {
[[noreturn]] void notInteger(const Value& v) {
    throw TypeError("'" + kindName(v) + "' object cannot be interpreted as an integer");
}
}  // namespace

std::optional<long long> optionalInt(const Args& args, std::size_t i) {
    const Value& v = args[i];
    if (v.isNone()) return std::nullopt;
    // True and False count as 1 and 0, as they do in Python.
    if (v.is<bool>()) return v.as<bool>() ? 1 : 0;
    if (v.is<long long>()) return v.as<long long>();
    // notInteger never returns, so every path either yields a value or throws.
    notInteger(v);
}

std::optional<long long> optionalWord(const Args& args, std::size_t i) {
    const Value& v = args[i];
    // 70000.0 gets the ValueError for an oversized word, while a smaller float such as 1.5 reaches
    // optionalInt and is a TypeError.
    if (v.is<double>() && v.as<double>() > 65535.0) throw ValueError(kExceedsLength);
    return optionalInt(args, i);
}

long long requiredInt(const Args& args, std::size_t i) {
    auto n = optionalInt(args, i);
    if (!n) throw TypeError("argument '" + args.name(i) + "' needs a whole number, not None");
    return *n;
}

namespace {
// The range covers both signed and unsigned 16-bit words.
constexpr long long kLowestWord = -32768, kHighestWord = 65535;
}  // namespace

std::optional<long long> optionalDataWord(const Args& args, std::size_t i) {
    std::optional<long long> word = optionalWord(args, i);
    if (word && (*word < kLowestWord || *word > kHighestWord)) throw ValueError(kExceedsLength);
    return word;
}

std::optional<long long> optionalTruncatedWord(const Args& args, std::size_t i) {
    const Value& v = args[i];
    if (!v.is<double>()) return optionalDataWord(args, i);
    const double d = v.as<double>();
    if (std::isnan(d)) throw ValueError("cannot convert float NaN to integer");
    // Cuts toward zero, so -3.7 gives -3 and 65535.9 gives 65535. An infinity fails the range
    // check that follows.
    const double whole = std::trunc(d);
    if (whole > static_cast<double>(kHighestWord) || whole < static_cast<double>(kLowestWord))
        throw ValueError(kExceedsLength);
    return static_cast<long long>(whole);
}

std::optional<double> optionalReal(const Args& args, std::size_t i) {
    const Value& v = args[i];
    if (v.isNone()) return std::nullopt;
    if (v.is<bool>()) return v.as<bool>() ? 1.0 : 0.0;
    if (v.is<long long>()) return static_cast<double>(v.as<long long>());
    if (v.is<double>()) return v.as<double>();
    throw TypeError("must be real number, not " + kindName(v));
}

double requiredReal(const Args& args, std::size_t i) {
    auto d = optionalReal(args, i);
    if (!d) throw TypeError("argument '" + args.name(i) + "' needs a number, not None");
    return *d;
}

std::size_t byteCount(const Args& args, std::size_t i) {
    long long n = requiredInt(args, i);
    // None is refused by requiredInt and a negative count here, so only 0 and above get through.
    if (n < 0) throw ValueError("The byte count cannot be negative.");
    return static_cast<std::size_t>(n);
}

std::string textOrBytes(const Args& args, std::size_t i) {
    const Value& v = args[i];
    if (v.is<std::string>()) return v.as<std::string>();
    if (v.is<BytesValue>()) return v.as<BytesValue>().bytes;
    throw TypeError("argument '" + args.name(i) + "' needs a str or bytes, not " + kindName(v));
}

PortDesignation portDesignation(const Value& v) {
    if (v.is<std::string>()) return v.as<std::string>();
    // A bool port becomes the number 0 or 1.
    if (v.is<bool>()) return static_cast<long long>(v.as<bool>());
    if (v.is<long long>()) return v.as<long long>();
    throw TypeError("The port is a number such as 3 or a text such as \"COM3\", not " + kindName(v) + ".");
}

std::optional<unsigned long long> baudRate(const Value& v) {
    if (v.isNone()) return std::nullopt;
    if (!v.is<long long>() && !v.is<bool>()) notInteger(v);
    // True becomes 1, and False becomes 0, which the check below refuses.
    const long long b = v.is<bool>() ? v.as<bool>() : v.as<long long>();
    if (b <= 0) throw ValueError("The baud rate must be a positive whole number, for example 9600.");
    return static_cast<unsigned long long>(b);
}

RegisterPtr makeRegister(unsigned address, long long data) { return std::make_shared<Register>(address, data); }

void setFieldIfGiven(Register& reg, const std::string& field_name, const Args& args, std::size_t i) {
    // An argument that was not given leaves the field as it is.
    if (!args.given(i)) return;
    writeFieldValue(reg.field(field_name), args[i]);
}

}  // namespace valdane
