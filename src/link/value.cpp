/*
 * Gives console values their truth value, literal text and type name, and writes them into bit
 * fields. truthy and literal dispatch on the variant's alternative with std::visit. kindName
 * indexes a name table by the variant's index, so that table must follow the order of
 * Value::Variant. writeFieldValue takes whole numbers, truth values and symbol text or bytes, and
 * answers everything else with the console language's errors.
 */
#include "link/value.h"

#include <charconv>
#include <cstdlib>
#include <string_view>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace valdane {

bool truthy(const Value& value) {
    return std::visit(
        [](const auto& x) -> bool {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, NoneValue>) return false;
            else if constexpr (std::is_same_v<T, bool>) return x;
            else if constexpr (std::is_same_v<T, long long>) return x != 0;
            else if constexpr (std::is_same_v<T, double>) return x != 0.0;
            else if constexpr (std::is_same_v<T, std::string>) return !x.empty();
            else if constexpr (std::is_same_v<T, BytesValue>) return !x.bytes.empty();
            else if constexpr (std::is_same_v<T, TupleValue> || std::is_same_v<T, ListValue>) return !x.items.empty();
            else if constexpr (std::is_same_v<T, OtherValue>) return x.truth;
            else return x != nullptr;
        },
        value.v);
}

namespace {

std::string floatLiteral(double d) {
    if (std::isnan(d)) return "nan";
    if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
    // As the console language writes a float (repr): the shortest digits that read back to the
    // same double; plain notation with at least one digit after the point while the decimal
    // point falls from 4 places left of the first digit to 16 places right of it ("100.0",
    // "0.0001", "1e+16", "1e-05"), otherwise an exponent of at least two digits.
    char buf[64];
    // Scientific format without a precision gives the shortest digits that read back to the same
    // double, e.g. 0.0001 gives "1e-04", split below into digits "1" and exponent -4.
    const auto [end, error] = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    if (error != std::errc()) return "nan";
    const std::string_view text(buf, static_cast<std::size_t>(end - buf));
    const bool negative = text.front() == '-';
    const std::size_t e = text.find('e');
    std::string digits;
    for (char c : text.substr(negative ? 1 : 0, e - (negative ? 1 : 0))) {
        if (c != '.') digits += c;
    }
    const int exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
    // For "1e-04", point is -3, which lies in range, so the output is "0." plus three zeros plus
    // "1", i.e. "0.0001". For 1e-05, point is -4, which falls outside, giving "1e-05".
    const int point = exponent + 1;  // digits before the decimal point
    std::string out = negative ? "-" : "";
    if (point > -4 && point <= 16) {
        if (point <= 0) {
            out += "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
        } else if (static_cast<std::size_t>(point) >= digits.size()) {
            out += digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0') + ".0";
        } else {
            // The point falls inside the digits: 3.25 gives digits "325", point 1, "3.25".
            out += digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
        }
        return out;
    }
    out += digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    const int magnitude = exponent < 0 ? -exponent : exponent;
    out += exponent < 0 ? "e-" : "e+";
    // Pads the exponent to at least two digits, so 1e16 gives "1e+16" and 1e-5 gives "1e-05".
    if (magnitude < 10) out += '0';
    out += std::to_string(magnitude);
    return out;
}

std::string quoted(const std::string& s) {
    bool has_single = s.find('\'') != std::string::npos, has_double = s.find('"') != std::string::npos;
    // Single quotes are used unless the text has a single quote and no double quote, so it's
    // becomes "it's". Only the chosen quote and backslashes are escaped.
    char q = has_single && !has_double ? '"' : '\'';
    std::string out(1, q);
    for (char c : s) {
        if (c == q || c == '\\') out += '\\';
        out += c;
    }
    return out + q;
}

}  // namespace

std::string literal(const Value& value) {
    return std::visit(
        [](const auto& x) -> std::string {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, NoneValue>) return "None";
            else if constexpr (std::is_same_v<T, bool>) return x ? "True" : "False";
            else if constexpr (std::is_same_v<T, long long>) return std::to_string(x);
            else if constexpr (std::is_same_v<T, double>) return floatLiteral(x);
            else if constexpr (std::is_same_v<T, std::string>) return quoted(x);
            else return "<value>";
        },
        value.v);
}

std::string kindName(const Value& value) {
    if (value.is<OtherValue>()) return value.as<OtherValue>().type_name;
    // Twelve names in the order of the variant's alternatives. OtherValue, the last alternative,
    // has no entry because it returns above.
    static const char* const names[] = {"NoneType", "bool", "int", "float", "str", "bytes", "Register",
                                        "BitField", "ModuleBoundPacket", "HostBoundPacket", "tuple", "list"};
    return names[value.v.index()];
}

}  // namespace valdane

#include "base/errors.h"
#include "base/utf8.h"

namespace valdane {

void writeFieldValue(BitField& field, const Value& value) {
    // A truth value is written as 1 or 0.
    if (value.is<bool>()) return field.setValue(value.as<bool>() ? 1 : 0);
    if (value.is<long long>()) {
        long long n = value.as<long long>();
        if (n < 0) throw ValueError("A bit field holds no negative values; give a number from 0 to " +
                                    std::to_string(field.maxValue()) + ".");
        return field.setValue(static_cast<std::uint64_t>(n));
    }
    if (value.is<double>()) {
        // A float above the field's maximum gets the width error. Every other float, even a whole
        // one like 3.0, gets the type error.
        if (value.as<double>() > static_cast<double>(field.maxValue())) throw ValueError(kExceedsLength);
        throw TypeError("'float' object cannot be interpreted as an integer");
    }
    if (value.is<std::string>()) return field.setSymbol(value.as<std::string>());
    // Bytes are decoded as UTF-8 and then handled as symbol text.
    if (value.is<BytesValue>()) return field.setSymbol(decodeUtf8(value.as<BytesValue>().bytes));
    // None, pointers, tuples, lists and other objects are refused by kind name, e.g. "'list'
    // object cannot be interpreted as an integer".
    throw TypeError("'" + kindName(value) + "' object cannot be interpreted as an integer");
}

}  // namespace valdane
