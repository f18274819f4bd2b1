#pragma once
// The shapes that most register commands share: field commands, status commands, trigger
// commands with read-modify-write, threshold words and plain register words.
#include <optional>
#include <string>
#include <vector>

#include "commands/command_table.h"

namespace valdane {

// A command parameter and the register field it sets.
struct FieldParam {
    std::string param;
    std::string field;
};
using FieldParams = std::vector<FieldParam>;

// Parameters named after the fields in lower case ("XEL" -> xel).
FieldParams lowerCaseParams(const std::vector<std::string>& fields);
// The parameter list of a command whose parameters are these fields, each with the same default.
std::vector<ParamSpec> fieldParamSpecs(const FieldParams& fields, const Value& default_value);

// Field command: data 0 with the field of every given parameter set; a write when any is given,
// else a read. Returns the transaction's pair.
Value fieldPattern(ITLA& itla, unsigned address, const FieldParams& fields, const Args& args);
// Status command: every field set from its parameter; a write when any parameter is true.
Value statusPattern(ITLA& itla, unsigned address, const FieldParams& fields, const Args& args);
// Trigger command: with any parameter given, reads the register and writes it back with the given
// fields changed, holding the link lock across both so that no other exchange falls between. A
// read that fails ends it with that read's pair. Without parameters a single read with data 0.
Value triggerPattern(ITLA& itla, unsigned address, const FieldParams& fields, const Args& args);

// Threshold word: (status, data unsigned) for "OK", else (status, 0).
Value wordPattern(ITLA& itla, unsigned address, std::optional<long long> value);

enum class Conversion { Unsigned, Signed };
long long converted(unsigned data, Conversion conversion);
// Register word: data = value (a write) or 0 (a read); (status, data in the conversion) whatever
// the status.
Value registerPattern(ITLA& itla, unsigned address, std::optional<long long> value, Conversion conversion);

}  // namespace valdane
