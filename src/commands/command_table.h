#pragma once
// The command set of the command object as data: each command's name, its parameters with their
// defaults, its help line and its implementation. The Python binding builds the methods of `it`
// from this table, and the help listing is printed from it.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command_context.h"
#include "commands/family.h"
#include "link/value.h"

namespace valdane {

struct ParamSpec {
    std::string name;
    std::optional<Value> default_value;  // nullopt: the parameter must be given
};

// The arguments of one call, one per parameter in declaration order, defaults already applied.
// A parameter given as None (or left at a None default) is absent.
class Args {
public:
    Args(const std::vector<ParamSpec>& params, std::vector<Value> values) : params_(&params), values_(std::move(values)) {}
    std::size_t size() const { return values_.size(); }
    const Value& operator[](std::size_t i) const { return values_.at(i); }
    bool given(std::size_t i) const { return !values_.at(i).isNone(); }
    const std::string& name(std::size_t i) const { return params_->at(i).name; }

private:
    const std::vector<ParamSpec>* params_;
    std::vector<Value> values_;
};

using CommandFn = std::function<Value(CommandContext&, const Args&)>;

// What a command does, as the first words of its help line say: "Read/Write", "Read only" (or
// "Read Only"), "Write only", "General", or "Internal" for the commands the help index leaves out.
enum class Category { ReadWrite, ReadOnly, WriteOnly, General, Internal };

// What a command reads, for the tools beside `it` (monitor, sweep): its unit, how many of the
// module's raw units make one, the module's resolution and the shape of its result. Only the
// commands that the tools read carry one.
enum class MeasureShape {
    Number,  // one value: one column named like the command
    List,    // a list of words (currents, temps): one column per element, name_1, name_2, ...
    Flags,   // a status register: one 0/1 column per field, name_FIELD
};

struct Measure {
    const char* unit;     // engineering unit; "" for a count or a 0/1 flag
    double raw_per_unit;  // raw module units that make one engineering unit (100 for dBm×100)
    int decimals;         // the module's resolution in `unit`: 2 for 0.01 dBm, 6 for 1 MHz in THz
    MeasureShape shape;
    const char* help;     // what it is, for the tools' listing ("optical output power")
    int listed;           // its place in the tools' listing, which puts the readings people watch first
};

struct CommandSpec {
    std::string name;
    std::vector<ParamSpec> params;
    Category category;
    Family family;
    std::string help;
    CommandFn run;
    // Whether the command runs as one unit on the link: runCommand holds the link lock across all
    // its exchanges, so that no exchange of another thread falls between them. False only for
    // commands that never touch the link and may wait for other threads (starting a script).
    bool one_unit = true;
    std::optional<Measure> measure{};
};

using CommandTable = std::vector<CommandSpec>;

// Every command of the command object, in the order the families add them.
const CommandTable& commandTable();
const CommandSpec* findCommand(std::string_view name);
// Runs a command with positional values (missing trailing ones take their defaults).
Value runCommand(CommandContext& it, const CommandSpec& spec, std::vector<Value> values);

// Shorthands for table rows.
inline ParamSpec required(std::string name) { return {std::move(name), std::nullopt}; }
inline ParamSpec optional(std::string name, Value def = Value()) { return {std::move(name), std::move(def)}; }

// Each command family adds its rows.
void addLinkCommands(CommandTable& table);
void addBridgeCommands(CommandTable& table);
void addIdentityCommands(CommandTable& table);
void addConfigurationCommands(CommandTable& table);
void addFrequencyCommands(CommandTable& table);
void addFirmwareCommands(CommandTable& table);
void addFeatureCommands(CommandTable& table);
void addIcrCommands(CommandTable& table);
void addAnalogArrayCommands(CommandTable& table);
void addMerrowCommands(CommandTable& table);
void addAmplifierCommands(CommandTable& table);
void addScriptCommands(CommandTable& table);
void addHelpCommand(CommandTable& table);

}  // namespace valdane
