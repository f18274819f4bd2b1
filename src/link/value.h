#pragma once
// A dynamic value as the console language sees it: what commands take as arguments and give back
// as results. The binding converts these to and from Python objects one to one.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "link/packet.h"
#include "register_model/register.h"

namespace valdane {

struct Value;
struct NoneValue {
    bool operator==(const NoneValue&) const = default;
};
struct BytesValue {
    std::string bytes;
};
struct TupleValue {
    std::vector<Value> items;
};
struct ListValue {
    std::vector<Value> items;
};
// Any other console object (a Decimal, a Fraction, an object of the user's own class): the binding
// records its type name and its truth value, the only use a command may make of it. Where a
// number or a text is wanted it is refused by its type name.
struct OtherValue {
    std::string type_name;
    bool truth = false;
};

struct Value {
    using Variant = std::variant<NoneValue, bool, long long, double, std::string, BytesValue, RegisterPtr,
                                 BitFieldPtr, ModuleBoundPacketPtr, HostBoundPacketPtr, TupleValue, ListValue, OtherValue>;
    Variant v;

    Value() : v(NoneValue{}) {}
    Value(NoneValue n) : v(n) {}
    Value(bool b) : v(b) {}
    Value(int i) : v(static_cast<long long>(i)) {}
    Value(unsigned i) : v(static_cast<long long>(i)) {}
    Value(long i) : v(static_cast<long long>(i)) {}
    Value(long long i) : v(i) {}
    Value(unsigned long i) : v(static_cast<long long>(i)) {}
    Value(double d) : v(d) {}
    Value(const char* s) : v(std::string(s)) {}
    Value(std::string s) : v(std::move(s)) {}
    Value(BytesValue b) : v(std::move(b)) {}
    Value(RegisterPtr r) : v(std::move(r)) {}
    Value(BitFieldPtr f) : v(std::move(f)) {}
    Value(ModuleBoundPacketPtr p) : v(std::move(p)) {}
    Value(HostBoundPacketPtr p) : v(std::move(p)) {}
    Value(TupleValue t) : v(std::move(t)) {}
    Value(ListValue l) : v(std::move(l)) {}
    Value(OtherValue o) : v(std::move(o)) {}

    bool isNone() const { return std::holds_alternative<NoneValue>(v); }
    template <class T> bool is() const { return std::holds_alternative<T>(v); }
    template <class T> const T& as() const { return std::get<T>(v); }
};

inline Value pair(Value a, Value b) {
    TupleValue t;  // filled by moving: an initializer list would copy both values
    t.items.reserve(2);
    t.items.push_back(std::move(a));
    t.items.push_back(std::move(b));
    return t;
}

// The console language's truth test: None, False, 0, 0.0, "" and empty containers are false.
bool truthy(const Value& v);
// The console language's literal for simple values (used in parameter lists): 1, 25.0, 'text',
// True, None.
std::string literal(const Value& v);
// Kind name for error messages ("float", "str", ...; the type name of any other object).
std::string kindName(const Value& v);

}  // namespace valdane

namespace valdane {
// Writes a console value into a field: a whole number, a truth value, a symbol text or its UTF-8
// bytes. A real number is refused with the console language's type error (or with the width
// error when it is above the field's maximum).
void writeFieldValue(BitField& field, const Value& value);
}  // namespace valdane
