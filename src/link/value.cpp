#include "link/value.h"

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
    // Shortest text that reads back to the same double, as the console language writes it.
    char buf[40];
    for (int precision = 1; precision <= 17; ++precision) {
        std::snprintf(buf, sizeof buf, "%.*g", precision, d);
        if (std::strtod(buf, nullptr) == d) break;
    }
    std::string s = buf;
    if (s.find_first_of(".eE") == std::string::npos) s += ".0";
    return s;
}

std::string quoted(const std::string& s) {
    bool has_single = s.find('\'') != std::string::npos, has_double = s.find('"') != std::string::npos;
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
    static const char* const names[] = {"NoneType", "bool", "int", "float", "str", "bytes", "Register",
                                        "BitField", "ModuleBoundPacket", "HostBoundPacket", "tuple", "list"};
    return names[value.v.index()];
}

}  // namespace valdane

#include "base/errors.h"
#include "base/utf8.h"

namespace valdane {

void writeFieldValue(BitField& field, const Value& value) {
    if (value.is<bool>()) return field.setValue(value.as<bool>() ? 1 : 0);
    if (value.is<long long>()) {
        long long n = value.as<long long>();
        if (n < 0) throw ValueError("A bit field holds no negative values; give a number from 0 to " +
                                    std::to_string(field.maxValue()) + ".");
        return field.setValue(static_cast<std::uint64_t>(n));
    }
    if (value.is<double>()) {
        if (value.as<double>() > static_cast<double>(field.maxValue())) throw ValueError(kExceedsLength);
        throw TypeError("'float' object cannot be interpreted as an integer");
    }
    if (value.is<std::string>()) return field.setSymbol(value.as<std::string>());
    if (value.is<BytesValue>()) return field.setSymbol(decodeUtf8(value.as<BytesValue>().bytes));
    throw TypeError("'" + kindName(value) + "' object cannot be interpreted as an integer");
}

}  // namespace valdane
