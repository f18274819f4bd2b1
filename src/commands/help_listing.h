#pragma once
// The help index of the command object: every command the user may call in the present state,
// by name in character-code order, each as a signature line and its help line. Built from the
// command table's rows (name, parameters with defaults, category, family, help line) and the
// family switches at the moment of the call.
#include <string>
#include <vector>

#include "commands/command_table.h"

namespace valdane {

// "    name( a, b=1, c=25.0, d='text', e=False, f=None)", or "    name()" without parameters.
std::string signatureLine(const CommandSpec& spec);

// The rows the index lists: of a listed category (not Internal) and of a family whose switch is
// on (or of no family), sorted by name, character by character by code.
std::vector<const CommandSpec*> listedCommands(const CommandTable& table, const CommandContext& it);

// The index's lines, two per listed command: the signature line, then eight blanks and the help line.
std::vector<std::string> helpLines(const CommandTable& table, const CommandContext& it);

}  // namespace valdane
