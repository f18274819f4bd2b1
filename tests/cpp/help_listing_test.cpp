// The help index: signature lines, character-code order, the category and family filters, and the
// `help` command itself on a connected command object.
#include <gtest/gtest.h>

#include <algorithm>

#include "command_sim_fixture.h"
#include "commands/help_listing.h"

using namespace valdane;
using namespace valdane::testing;

namespace {

// Each test row has the same help text; only the name, category, family and parameters vary.
CommandSpec row(std::string name, Category category = Category::General, Family family = Family::None,
                std::vector<ParamSpec> params = {}) {
    return {std::move(name), std::move(params), category, family, "help of a row", {}};
}

// Returns the names that listedCommands keeps, in its order, so tests can compare plain strings.
std::vector<std::string> listedNames(const CommandTable& table, const CommandContext& it) {
    std::vector<std::string> names;
    for (const CommandSpec* spec : listedCommands(table, it)) names.push_back(spec->name);
    return names;
}

bool listed(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

// Signature lines are indented four spaces, with a space after "(" when there are parameters.
// Defaults are written as Python literals: False/True, None for an optional without a default,
// 25.0 keeps its ".0", and text is single-quoted unless it contains a single quote.
TEST(HelpListing, SignatureLineWritesDefaultsAsPythonLiterals) {
    const struct {
        std::vector<ParamSpec> params;
        const char* line;
    } cases[] = {
        {{}, "    f()"},
        {{required("filename")}, "    f( filename)"},
        {{required("filename"), optional("echo", false)}, "    f( filename, echo=False)"},
        {{optional("port", 1), optional("baud")}, "    f( port=1, baud=None)"},
        {{optional("timeout", 25.0), optional("offset", -0.5)}, "    f( timeout=25.0, offset=-0.5)"},
        {{required("target"), required("filename"), optional("version", "Interrupting")},
         "    f( target, filename, version='Interrupting')"},
        {{optional("module_select_no_reset", true), optional("quote", "it's")},
         "    f( module_select_no_reset=True, quote=\"it's\")"},
    };
    for (const auto& c : cases) EXPECT_EQ(signatureLine(row("f", Category::General, Family::None, c.params)), c.line);
}

// Upper case sorts before lower case ("setMerrow" after "ICRDEBUGDOMAIN", "fAgeTh" before
// "fatalT"), and a prefix comes first ("channel" before "channel1").
TEST(HelpListing, SortsByCharacterCode) {
    // The expected order; the table holds the same names in another order.
    const std::vector<std::string> order = {
        "AAPassthrough", "AmbrelModel", "ICRDEBUGDOMAIN", "aeaEa", "channel", "channel1", "ditherA", "ditherAdjust",
        "ditherE", "fAgeTh", "fFreqTh", "fPowTh", "fThermTh", "fatalT", "fcf", "read_string", "relBack", "release",
        "resena", "reset", "setAmbrelxx", "setAnalogArray", "setICR", "setLegacy", "setMerrow"};
    CommandTable table;
    // Since 7 and 25 share no factor, (i × 7) mod 25 visits each index once, so the table holds
    // every name exactly once in a scrambled order.
    for (std::size_t i = 0; i < order.size(); ++i) table.push_back(row(order[(i * 7) % order.size()]));
    CommandContext it;
    EXPECT_EQ(listedNames(table, it), order);
}

TEST(HelpListing, CategoryAndFamilySwitchesFilterAtEachCall) {
    using enum Category;
    const CommandTable table = {
        row("readWrite", ReadWrite),      row("readOnly", ReadOnly),
        row("writeOnly", WriteOnly),      row("general", General),
        row("internal", Internal),        row("icr", ReadOnly, Family::ICR),
        row("legacy", WriteOnly, Family::Legacy), row("analogArray", General, Family::AnalogArray),
        row("merrow", ReadWrite, Family::Merrow), row("internalIcr", Internal, Family::ICR),
    };
    // With no switch set, only rows without a family and not Internal are listed, sorted by name.
    const std::vector<std::string> always = {"general", "readOnly", "readWrite", "writeOnly"};
    CommandContext it;
    EXPECT_EQ(listedNames(table, it), always);

    // Each switch alone adds its own family's row; a switch takes any value, tested for truth.
    const struct {
        Family which;
        Value on, off;
        const char* adds;
    } switches[] = {{Family::ICR, Value(true), Value(false), "icr"},
                    {Family::Legacy, Value(2), Value(0), "legacy"},
                    {Family::AnalogArray, Value("yes"), Value(""), "analogArray"},
                    {Family::Merrow, Value(0.5), Value(0.0), "merrow"}};
    // Each switch turns on with true, 2, "yes" and 0.5 and off with false, 0, "" and 0.0.
    // internalIcr stays hidden even with ICR on, because Internal rows never list.
    for (const auto& s : switches) {
        SCOPED_TRACE(s.adds);
        it.setFamilySwitch(s.which, s.on);
        std::vector<std::string> expected = always;
        expected.push_back(s.adds);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(listedNames(table, it), expected);
        it.setFamilySwitch(s.which, s.off);
        EXPECT_EQ(listedNames(table, it), always);
    }
    // Ambrel is no family switch of the index.
    it.setFamilySwitch(Family::Ambrel, Value(1));
    EXPECT_EQ(listedNames(table, it), always);
}

// With every switch in kFamilies on, a real row is listed exactly when it is not Internal.
TEST(HelpListing, InternalCommandsOfTheTableAreNeverListed) {
    CommandContext it;
    for (const FamilyRow& s : kFamilies) it.setFamilySwitch(s.family, Value(1));
    const std::vector<std::string> names = listedNames(commandTable(), it);
    for (const CommandSpec& spec : commandTable())
        EXPECT_EQ(listed(names, spec.name), spec.category != Category::Internal) << spec.name;
    for (const char* name : {"register", "debugLevel", "packet", "write", "read", "write_string_Calvix",
                             "read_string_Calvix", "openPort"})
        EXPECT_FALSE(listed(names, name)) << name;
    EXPECT_TRUE(listed(names, "toModulePacket"));
    EXPECT_TRUE(listed(names, "help"));
}

using HelpCommand = CommandsOnSim;

// help prints each line of helpLines followed by a newline, two lines per listed command. It sends
// no frame and returns None, both with every family switch off and with every switch on.
TEST_F(HelpCommand, PrintsTwoLinesPerCommandSendsNothingAndReturnsNone) {
    sent();
    for (bool on : {false, true}) {
        for (const FamilyRow& s : kFamilies) it.setFamilySwitch(s.family, Value(on));
        printed.clear();
        EXPECT_TRUE(run("help").isNone());
        EXPECT_TRUE(sent().empty());

        const std::vector<std::string> lines = helpLines(commandTable(), it);
        ASSERT_EQ(lines.size(), 2 * listedCommands(commandTable(), it).size());
        std::string expected;
        for (const std::string& line : lines) expected += line + "\n";
        EXPECT_EQ(printed, expected);

        const auto help = std::find(lines.begin(), lines.end(), "    help()");
        ASSERT_NE(help, lines.end());
        // The second line of a command is indented eight spaces and gives its category, then its
        // help text.
        EXPECT_EQ(help[1], "        General; Provide help index");
    }
}
