/*
 * Derives the quantity table once from the command-table rows that carry a Measure, ordered by
 * their listed place, and offers lookups by name. columnsOf expands a quantity into columns: one
 * value, one per list element, or one per field of its status register. readQuantity turns one
 * command result into a value per column, scaled by raw_per_unit and rounded to the resolution.
 * columnsOnModule reads a list once to learn the length that readQuantity then takes as its column
 * count.
 */
#include "tools/quantities.h"

#include <algorithm>
#include <cmath>

#include "base/errors.h"
#include "register_model/catalogue.h"

namespace valdane {

namespace {

// The commands named by the table all return (status text, value).
const std::string& statusOf(const Value& result) { return result.as<TupleValue>().items.at(0).as<std::string>(); }
// Returns a reference into `result`, so it is valid only while that result lives.
const Value& valueOf(const Value& result) { return result.as<TupleValue>().items.at(1); }

// Integers, doubles and bools become doubles; any other kind gives nullopt, which the readers keep
// as a missing value.
std::optional<double> numberOf(const Value& v) {
    if (v.is<long long>()) return static_cast<double>(v.as<long long>());
    if (v.is<double>()) return v.as<double>();
    if (v.is<bool>()) return v.as<bool>() ? 1.0 : 0.0;
    return std::nullopt;
}

// The catalogue entry whose fields make the flag columns of a status quantity.
const RegisterSpec& flagRegister(const Quantity& q) {
    // Any name other than "statusF" maps to the STATUSW register, so this is meant only for
    // Flags-shaped quantities.
    const unsigned address = std::string(q.name) == "statusF" ? reg::STATUSF : reg::STATUSW;
    return *lookupRegister(address);
}

}  // namespace

const std::vector<Quantity>& quantityTable() {
    // Built on the first call as a function-local static, whose initialisation the language makes
    // thread-safe; later calls return the same vector, so pointers into it stay valid.
    static const std::vector<Quantity> table = [] {
        std::vector<std::pair<int, Quantity>> listed;
        for (const CommandSpec& spec : commandTable())
            if (const std::optional<Measure>& m = spec.measure)
                listed.push_back({m->listed, {spec.name.c_str(), m->unit, m->raw_per_unit, m->decimals, m->shape, m->help, &spec}});
        // A stable sort keeps the command-table order among rows that share the same listed
        // number.
        std::stable_sort(listed.begin(), listed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<Quantity> out;
        for (auto& entry : listed) out.push_back(entry.second);
        return out;
    }();
    return table;
}

// Linear search by exact name; returns nullptr for an unknown name.
const Quantity* findQuantity(const std::string& name) {
    for (const Quantity& q : quantityTable())
        if (name == q.name) return &q;
    return nullptr;
}

std::string knownQuantityNames() {
    std::string names;
    for (const Quantity& q : quantityTable()) names += (names.empty() ? "" : ", ") + std::string(q.name);
    return names;
}

std::vector<const Quantity*> quantitiesNamed(const std::vector<std::string>& names) {
    if (names.empty()) throw ValueError("Name at least one quantity; known quantities: " + knownQuantityNames() + ".");
    std::vector<const Quantity*> found;
    for (const std::string& name : names) {
        const Quantity* q = findQuantity(name);
        if (!q) throw ValueError("Unknown quantity '" + name + "'; known quantities: " + knownQuantityNames() + ".");
        // Repeats are found by pointer, since findQuantity returns the same table entry for the
        // same name.
        if (std::find(found.begin(), found.end(), q) != found.end())
            throw ValueError("Quantity '" + name + "' is named twice.");
        found.push_back(q);
    }
    return found;
}

double atResolution(double value, int decimals) {
    // std::round sends halves away from zero, so with decimals 0, 2.5 gives 3 and -2.5 gives -3.
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

std::vector<Column> columnsOf(const Quantity& q, std::size_t list_length) {
    std::vector<Column> columns;
    const auto add = [&](std::string name, bool flag) {
        columns.push_back({std::move(name), q.unit, q.decimals, flag, q.name});
    };
    switch (q.shape) {
        case QuantityShape::Number:
            add(q.name, false);
            break;
        case QuantityShape::List:
            // List columns are numbered from 1 ("currents_1" and so on); a list_length of 0, the
            // default, gives no columns at all.
            for (std::size_t i = 1; i <= list_length; ++i) add(std::string(q.name) + "_" + std::to_string(i), false);
            break;
        case QuantityShape::Flags:
            // Flag columns follow the register's field order, which readQuantity relies on when it
            // indexes fields by column.
            for (const FieldSpec& f : flagRegister(q).fields) add(std::string(q.name) + "_" + f.name, true);
            break;
    }
    return columns;
}

std::vector<Column> columnsOnModule(CommandContext& it, const Quantity& q, const std::string& doing) {
    // Only a list has a length that depends on the module; the other shapes need no read.
    if (q.shape != QuantityShape::List) return columnsOf(q);
    const Value result = runCommand(it, *q.command, {});
    const std::string& status = statusOf(result);
    // "AEA" is accepted here as in readQuantity, because a list read through a chassis controller
    // ends with it.
    if (status != "OK" && status != "AEA")
        throw UsageError("Cannot " + doing + ": reading " + q.name + " to learn its length gave " + status + ".");
    // The value's second item holds the list, and its element count becomes the number of columns.
    return columnsOf(q, valueOf(result).as<TupleValue>().items.at(1).as<ListValue>().items.size());
}

QuantityReading readQuantity(CommandContext& it, const Quantity& q, std::size_t columns) {
    QuantityReading out;
    // Every column starts empty, so an early return on a failed status leaves all values missing.
    out.values.assign(columns, std::nullopt);
    const Value result = runCommand(it, *q.command, {});
    const std::string& status = statusOf(result);
    const Value& value = valueOf(result);
    switch (q.shape) {
        case QuantityShape::Number: {
            // The register commands give their data whatever the status; the compound ones give
            // -1 on a failed read. Only an "OK" read is a value.
            const std::optional<double> raw = numberOf(value);
            if (status != "OK" || !raw) {
                out.error = q.name + std::string(": ") + status;
                return out;
            }
            // Example: a raw 1234 with raw_per_unit 100 and decimals 2 gives 12.34. With zero
            // columns the value is dropped and no error is set.
            if (columns > 0) out.values[0] = atResolution(*raw / q.raw_per_unit, q.decimals);
            return out;
        }
        case QuantityShape::List: {
            // Through a chassis controller a list read ends with "AEA": the bytes came inline.
            if (status != "OK" && status != "AEA") {
                out.error = q.name + std::string(": ") + status;
                return out;
            }
            const auto& words = value.as<TupleValue>().items.at(1).as<ListValue>().items;
            // Fills only as many entries as both the list and the columns allow; a length mismatch
            // is then reported while the filled values are kept.
            for (std::size_t i = 0; i < std::min(columns, words.size()); ++i)
                if (auto raw = numberOf(words[i])) out.values[i] = atResolution(*raw / q.raw_per_unit, q.decimals);
            if (words.size() != columns)
                out.error = q.name + std::string(": ") + std::to_string(words.size()) + " values instead of " +
                            std::to_string(columns);
            return out;
        }
        case QuantityShape::Flags: {
            if (status != "OK") {
                out.error = q.name + std::string(": ") + status;
                return out;
            }
            const unsigned data = value.as<RegisterPtr>()->data();
            const auto& fields = flagRegister(q).fields;
            for (std::size_t i = 0; i < std::min(columns, fields.size()); ++i)
                out.values[i] = static_cast<double>((data >> fields[i].position) & ((1u << fields[i].length) - 1));
            return out;
        }
    }
    return out;
}

}  // namespace valdane
