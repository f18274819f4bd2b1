// The command table as data: each row's category and family agree with its help line, and a
// gated row answers its family's gate text while the switch is off.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "base/errors.h"
#include "commands/row_shapes.h"

using namespace valdane;

namespace {

// The category that the first words of a help line name, by the help index's rules.
Category categoryOfHelp(const std::string& help) {
    const std::string h = help.substr(help.find_first_not_of(' '));
    const auto starts = [&](const char* prefix) { return h.rfind(prefix, 0) == 0; };
    if (starts("Read/Write")) return Category::ReadWrite;
    if (starts("Read only") || starts("Read Only")) return Category::ReadOnly;
    if (starts("Write only")) return Category::WriteOnly;
    if (starts("General")) return Category::General;
    if (starts("Internal")) return Category::Internal;
    ADD_FAILURE() << "help line of no known category: " << help;
    return Category::Internal;
}

}  // namespace

TEST(CommandTable, CategoryAndFamilyAgreeWithTheHelpLine) {
    const Family families[] = {Family::ICR, Family::Legacy, Family::AnalogArray, Family::Merrow};
    std::set<std::string> names;
    for (const CommandSpec& spec : commandTable()) {
        SCOPED_TRACE(spec.name);
        EXPECT_TRUE(names.insert(spec.name).second) << "listed twice";
        EXPECT_EQ(spec.category, categoryOfHelp(spec.help)) << spec.help;
        Family marked = Family::None;
        for (Family f : families) {
            if (spec.help.find(familyRow(f)->marker) == std::string::npos) continue;
            EXPECT_EQ(marked, Family::None) << "two family markers in " << spec.help;
            marked = f;
        }
        EXPECT_EQ(spec.family, marked) << spec.help;
    }
}

TEST(CommandTable, GatedRowAnswersTheGateTextUntilItsSwitchIsOn) {
    CommandTable table;
    Rows(table, Family::Merrow, Rows::kGated)
        .word("probe", "value", 0x30, unsignedData, Category::ReadWrite, "Read/Write; probe. Merrow");
    Rows(table, Family::Merrow).add("marked", {}, Category::WriteOnly, "Write only; marked. Merrow",
                                    [](ITLA&, const Args&) { return Value(7); });
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table[0].family, Family::Merrow);

    CommandContext it;  // no port: any exchange fails with a usage error
    // The arguments are not looked at while the switch is off: not even a text where a number goes.
    EXPECT_EQ(runCommand(it, table[0], {Value("not a number")}).as<std::string>(),
              "Command not activated. Use setMerrow to access if needed.");
    EXPECT_EQ(runCommand(it, table[1], {}).as<long long>(), 7);  // marked only, not gated

    it.setFamilySwitch(Family::Merrow, Value("yes"));
    EXPECT_THROW(runCommand(it, table[0], {Value(1)}), UsageError);
    it.setFamilySwitch(Family::Merrow, Value(""));
    EXPECT_TRUE(runCommand(it, table[0], {}).is<std::string>());
}

