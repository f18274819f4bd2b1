/*
 * This file builds the help index from the command table. listedCommands keeps the rows that are
 * not Internal and whose family switch is on, then sorts them by name. signatureLine formats a
 * row's parameters with any defaults, and helpLines pairs each signature with its indented help
 * text. The help command prints those lines through the context at the moment of the call.
 */
#include "commands/help_listing.h"

#include <algorithm>

#include "commands/row_shapes.h"

namespace valdane {

std::string signatureLine(const CommandSpec& spec) {
    std::string params;
    for (const ParamSpec& p : spec.params) {
        // A space comes before the first parameter and a comma before each later one, giving
        // "name( a, b=1)".
        params += params.empty() ? " " : ", ";
        params += p.name;
        if (p.default_value) params += "=" + literal(*p.default_value);
    }
    return "    " + spec.name + "(" + params + ")";
}

std::vector<const CommandSpec*> listedCommands(const CommandTable& table, const CommandContext& it) {
    std::vector<const CommandSpec*> listed;
    for (const CommandSpec& spec : table)
        if (spec.category != Category::Internal && familyOn(it, spec.family)) listed.push_back(&spec);
    // std::string compares its characters as unsigned char codes: upper case, then "_", then
    // lower case, and a name before any longer name that begins with it.
    std::sort(listed.begin(), listed.end(), [](const CommandSpec* a, const CommandSpec* b) { return a->name < b->name; });
    return listed;
}

std::vector<std::string> helpLines(const CommandTable& table, const CommandContext& it) {
    std::vector<std::string> lines;
    for (const CommandSpec* spec : listedCommands(table, it)) {
        lines.push_back(signatureLine(*spec));
        lines.push_back("        " + spec->help);
    }
    return lines;
}

void addHelpCommand(CommandTable& t) {
    Rows(t).add("help", {}, Category::General, "General; Provide help index", [](CommandContext& it, const Args&) {
        for (const std::string& line : helpLines(commandTable(), it)) it.print(line);
        return Value();
    });
}

}  // namespace valdane
