// Parts of the console that need no window: command line, history, carriage returns.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "prompt/history.h"
#include "prompt/output_text.h"
#include "prompt/paste_text.h"
#include "programs/cli_command_line.h"
#include "programs/run_command_line.h"
#include "temp_folder.h"

namespace valdane::prompt {
namespace {

// Unknown or misspelt options and a bare argument such as a port name fail; --version wins over
// running yet still records --simulate.
TEST(CommandLineOptions, Actions) {
    using A = programs::CommandLine::Action;
    const struct {
        std::vector<std::string> args;
        A action;
        bool simulate;
    } cases[] = {
        {{}, A::Run, false},
        {{"--simulate"}, A::Run, true},
        {{"--help"}, A::ShowHelp, false},
        {{"-h"}, A::ShowHelp, false},
        {{"--simulate", "--version"}, A::ShowVersion, true},
        {{"--simulat"}, A::Fail, false},
        {{"COM1"}, A::Fail, false},
    };
    for (const auto& c : cases) {
        const programs::CommandLine parsed = programs::parseCommandLine(c.args);
        EXPECT_EQ(parsed.action, c.action) << (c.args.empty() ? "" : c.args[0]);
        EXPECT_EQ(parsed.simulate, c.simulate);
        // An error text is set exactly when parsing fails.
        EXPECT_EQ(parsed.error.empty(), c.action != A::Fail);
    }
}

// Noise defaults to 1 and seed to none; both take a separate value or the = form and are refused
// without --simulate. Noise must be a plain number in range, so -1, 101, nan and 1x fail; the seed
// spans the full unsigned 64-bit range, and one past it fails.
TEST(CommandLineOptions, TheSimulatedLaserTakesNoiseAndSeedOnlyWithSimulate) {
    using A = programs::CommandLine::Action;
    const struct {
        std::vector<std::string> args;
        A action;
        double noise;
        std::optional<std::uint64_t> seed;
    } cases[] = {
        {{"--simulate"}, A::Run, 1, std::nullopt},
        {{"--simulate", "--noise", "0", "--seed", "42"}, A::Run, 0, 42},
        {{"--noise=2.5", "--simulate", "--seed=18446744073709551615"}, A::Run, 2.5, 18446744073709551615u},
        {{"--noise", "0"}, A::Fail, 0, std::nullopt},  // nothing to set up without --simulate
        {{"--seed", "1"}, A::Fail, 1, std::nullopt},
        {{"--simulate", "--noise", "-1"}, A::Fail, 1, std::nullopt},
        {{"--simulate", "--noise", "101"}, A::Fail, 1, std::nullopt},
        {{"--simulate", "--noise", "nan"}, A::Fail, 1, std::nullopt},
        {{"--simulate", "--noise", "1x"}, A::Fail, 1, std::nullopt},
        {{"--simulate", "--seed", "-3"}, A::Fail, 1, std::nullopt},
        {{"--simulate", "--seed", "18446744073709551616"}, A::Fail, 1, std::nullopt},
        {{"--simulate", "--seed"}, A::Fail, 1, std::nullopt},
    };
    for (const auto& c : cases) {
        const programs::CommandLine parsed = programs::parseCommandLine(c.args);
        // Rows are traced by their last argument.
        SCOPED_TRACE(c.args.back());
        EXPECT_EQ(parsed.action, c.action) << parsed.error;
        if (c.action == A::Fail) {
            EXPECT_FALSE(parsed.error.empty());
            // A failed parse's noise and seed are not checked.
            continue;
        }
        EXPECT_EQ(parsed.laser.noise, c.noise);
        EXPECT_EQ(parsed.laser.seed, c.seed);
    }
    // valdane-run reads them alike.
    const programs::RunCommandLine run = programs::parseRunCommandLine({"--simulate", "--noise", "0", "--seed", "9", "demo.txt"});
    EXPECT_EQ(run.action, A::Run) << run.error;
    EXPECT_EQ(run.laser.noise, 0);
    EXPECT_EQ(run.laser.seed, 9u);
    EXPECT_EQ(programs::parseRunCommandLine({"--noise", "0", "demo.txt"}).action, A::Fail);
    // --instant: the virtual devices answer at once instead of in the line's time (the default).
    EXPECT_FALSE(run.laser.instant);
    EXPECT_TRUE(programs::parseRunCommandLine({"--simulate", "--instant", "demo.txt"}).laser.instant);
    EXPECT_TRUE(programs::parseCommandLine({"--instant", "--simulate"}).laser.instant);
    // --instant, like noise and seed, is refused by both parsers without --simulate.
    EXPECT_EQ(programs::parseRunCommandLine({"--instant", "demo.txt"}).action, A::Fail);
    EXPECT_EQ(programs::parseCommandLine({"--instant"}).action, A::Fail);
}

// Applies pieces to a document as the console does.
std::string show(const std::vector<std::string>& writes) {
    // One CarriageReturns lasts over all writes, so a CR ending one write pairs with an LF
    // starting the next.
    CarriageReturns returns;
    std::string document = "earlier\n";
    for (const std::string& write : writes) {
        const CarriageReturns::Piece piece = returns.apply(write);
        // Erasing cuts the document back to just after its last line end; the document starts with
        // earlier and a line end, so rfind always finds one.
        if (piece.eraseLine) document.resize(document.rfind('\n') + 1);
        document += piece.text;
    }
    return document;
}

// A lone CR returns to the line start and the next text replaces the line; CR LF, even split over
// writes or with an empty write between, is a plain line end; a CR right after LF erases only an
// empty line, leaving x.
TEST(CarriageReturnsTest, ProgressLinesOverwriteEachOther) {
    const struct {
        std::vector<std::string> writes;
        const char* shown;
    } cases[] = {
        {{"a\r\nb\n"}, "earlier\na\nb\n"},
        {{"10%\r20%\rdone\n"}, "earlier\ndone\n"},
        {{"abc\r", "\n"}, "earlier\nabc\n"},  // a CR LF split over two writes
        {{"abc\r", "xy"}, "earlier\nxy"},
        {{"progress 1", "\rprogress 2", "\rfinished\n"}, "earlier\nfinished\n"},
        {{"abc\r", "", "\n"}, "earlier\nabc\n"},
        {{"x\n\r"}, "earlier\nx\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(show(c.writes), c.shown) << c.writes.front();
}

// Each test gets a fresh temporary folder; the history file sits in a sub folder not made yet, so
// saving has to create it.
class HistoryTest : public ::testing::Test {
protected:

    // Gives no lines when the file does not exist.
    std::vector<std::string> fileLines() {
        std::vector<std::string> lines;
        std::ifstream in(file_);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    valdane::testing::TempFolder dir_;
    std::filesystem::path file_ = dir_ / "sub" / "history";
};

// With a limit of 3, blank and whitespace lines are dropped and a line equal to the newest entry
// is kept once; memory keeps the last three while the file keeps all four until a later load
// shortens it.
TEST_F(HistoryTest, KeepsLinesAcrossRunsWithoutBlanksOrRepeats) {
    History first(file_, 3);
    // load and add return an empty text on success.
    EXPECT_EQ(first.load(), "");  // no file yet
    for (const char* line : {"a = 1", "", "   ", "a = 1", "b = 2", "c = 3", "d = 4"}) {
        EXPECT_EQ(first.add(line), "");
    }
    EXPECT_EQ(first.entries(), (std::vector<std::string>{"b = 2", "c = 3", "d = 4"}));
    EXPECT_EQ(fileLines(), (std::vector<std::string>{"a = 1", "b = 2", "c = 3", "d = 4"}));

    History second(file_, 3);
    EXPECT_EQ(second.load(), "");
    EXPECT_EQ(second.entries(), first.entries());

    // A file far beyond the limit is shortened on loading.
    for (int i = 0; i < 10; ++i) first.add("x" + std::to_string(i));
    History third(file_, 3);
    EXPECT_EQ(third.load(), "");
    EXPECT_EQ(fileLines(), (std::vector<std::string>{"x7", "x8", "x9"}));
}

// extend adds a line to the newest entry and an empty extend adds nothing, so a block is one entry
// joined by a line end; the repeated block is stored once, and the file round trip keeps it whole.
TEST_F(HistoryTest, AStatementOfSeveralLinesIsOneEntryInMemoryAndInTheFile) {
    History first(file_);
    first.add("def f(x):");
    first.extend("    return x");
    first.extend("");
    first.add("def f(x):");  // the same block typed again is kept once
    first.extend("    return x");
    first.add("f(2)");
    first.add("y = 1");
    const std::vector<std::string> expected{"def f(x):\n    return x", "f(2)", "y = 1"};
    EXPECT_EQ(first.entries(), expected);

    History second(file_);
    EXPECT_EQ(second.load(), "");
    EXPECT_EQ(second.entries(), expected);
    // older steps back from the newest entry, each call given the text now shown.
    EXPECT_EQ(second.older(""), "y = 1");
    EXPECT_EQ(second.older("y = 1"), "f(2)");
    EXPECT_EQ(second.older("f(2)"), expected[0]);
    second.resetBrowsing();
    // After resetBrowsing, def matches the block as a prefix of its first line.
    EXPECT_EQ(second.older("def"), expected[0]);

    // Compacting keeps the entries whole.
    History third(file_, 1);
    EXPECT_EQ(third.load(), "");
    for (int i = 0; i < 3; ++i) third.add("z" + std::to_string(i));
    third.add("if z:");
    third.extend("    pass");
    History fourth(file_, 1);
    EXPECT_EQ(fourth.load(), "");
    EXPECT_EQ(fourth.entries(), (std::vector<std::string>{"if z:\n    pass"}));
    History fifth(file_, 1);
    EXPECT_EQ(fifth.load(), "");
    EXPECT_EQ(fifth.entries(), fourth.entries());
}

// Repeats next to each other are stored once, so browsing shows it.channel(3) only once.
TEST_F(HistoryTest, BrowsingMatchesWhatWasTyped) {
    History history(file_);
    for (const char* line : {"it.connect(1)", "x = 5", "it.channel(3)", "it.channel(3)", "print(x)"}) {
        history.add(line);
    }
    EXPECT_EQ(history.older(""), "print(x)");
    EXPECT_EQ(history.older("print(x)"), "it.channel(3)");
    EXPECT_EQ(history.newer("it.channel(3)"), "print(x)");
    // Going newer past the newest entry gives back the typed text, here empty, and then nothing.
    EXPECT_EQ(history.newer("print(x)"), "");
    EXPECT_EQ(history.newer(""), std::nullopt);

    // A typed prefix limits matches to entries starting with it; past the oldest match older gives
    // nothing, and newer beyond the newest match returns the typed prefix.
    EXPECT_EQ(history.older("it."), "it.channel(3)");
    EXPECT_EQ(history.older("it.channel(3)"), "it.connect(1)");
    EXPECT_EQ(history.older("it.connect(1)"), std::nullopt);
    EXPECT_EQ(history.newer("it.connect(1)"), "it.channel(3)");
    EXPECT_EQ(history.newer("it.channel(3)"), "it.");

    // Editing a recalled line starts a new search from the edited text.
    EXPECT_EQ(history.older(""), "print(x)");
    // x differs from the recalled print(x), so a new search begins with prefix x and finds x = 5,
    // since print(x) does not start with x.
    EXPECT_EQ(history.older("x"), "x = 5");
}

// The folder cannot be made under /proc, so add returns a message while the entry stays in memory.
TEST_F(HistoryTest, AnUnwritableFileIsReportedAndTheLineKept) {
    History history("/proc/valdane-no-such-dir/history");
    EXPECT_NE(history.add("kept = 1"), "");
    EXPECT_EQ(history.entries(), (std::vector<std::string>{"kept = 1"}));
}

// Inside a block, blank lines are dropped and a run of empty lines becomes one that closes it; an
// unindented line after a block gets an empty line first unless it continues the block, as else
// does; a copied transcript loses its >>> and ... prompts and its output lines.
TEST(PreparePaste, RunsPastedCodeAsMeant) {
    const struct {
        const char* pasted;
        const char* lines;
    } cases[] = {
        // Blank lines inside a block stay in the block; one empty line ends it.
        {"def f():\n    a = 1\n\n    return a\n\n\nf()\n", "def f():\n    a = 1\n    return a\n\nf()\n"},
        // An unindented line straight after a block ends it first, unless it continues it.
        {"for i in r:\n    print(i)\nprint('x')\n", "for i in r:\n    print(i)\n\nprint('x')\n"},
        {"if a:\n    b()\nelse:\n    c()\nd()", "if a:\n    b()\nelse:\n    c()\n\nd()"},
        // A transcript copied from the window: prompts go, output lines are dropped.
        {">>> x = 1\n>>> for i in range(2):\n...     print(i)\n... \n0\n1\n>>> x\n1\n",
         "x = 1\nfor i in range(2):\n    print(i)\n\nx\n"},
        // Plain code is unchanged, and so is text after the last line end.
        {"a = 1\nb = 2\nc", "a = 1\nb = 2\nc"},
        {"print('>>> not a prompt')\n", "print('>>> not a prompt')\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(preparePaste(c.pasted), c.lines) << c.pasted;
}

}  // namespace
}  // namespace valdane::prompt
