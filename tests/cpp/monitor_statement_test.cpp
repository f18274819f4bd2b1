// The Monitor dialog's statements: the choices become one call, and a file name stays a string
// whatever it holds.
#include <gtest/gtest.h>

#include "prompt/monitor_statement.h"

using namespace valdane::prompt;

// Quote and backslash are escaped, newline and tab become \n and \t, a control byte such as 0x01
// becomes \x01, and UTF-8 bytes pass unchanged; so a name holding "'); import os; ('" stays inside
// the one literal.
TEST(MonitorStatement, FileNamesBecomeStringLiteralsThatCannotEndEarly) {
    const std::pair<std::string, std::string> cases[] = {
        {"run.csv", "'run.csv'"},
        {"it's.csv", "'it\\'s.csv'"},
        {"a\\b", "'a\\\\b'"},
        {"x'); import os; ('", "'x\\'); import os; (\\''"},
        {"line\nend\t\x01", "'line\\nend\\t\\x01'"},
        {"\xc3\xa9t\xc3\xa9.csv", "'\xc3\xa9t\xc3\xa9.csv'"},
    };
    for (const auto& [text, literal] : cases) EXPECT_EQ(pythonStringLiteral(text), literal) << text;
}

// The statement imports valdane, binds monitor to Monitor(it, quantities, period) and calls
// plot(); csv and overwrite=True are added only for a chosen file, and replacing puts
// monitor.stop() in front. A period of 2 prints as 2 and 0.25 as 0.25.
TEST(MonitorStatement, StartsTheMonitorWithTheChoicesAndOpensItsChart) {
    EXPECT_EQ(monitorStartStatement({.quantities = {"oop", "ctemp"}, .periodSeconds = 0.25, .csvFile = {}, .overwrite = false,
                                     .replacing = false}),
              "import valdane; monitor = valdane.Monitor(it, ['oop', 'ctemp'], period=0.25); monitor.plot()");
    EXPECT_EQ(monitorStartStatement({.quantities = {"lf"}, .periodSeconds = 2, .csvFile = "/tmp/r.csv", .overwrite = true,
                                     .replacing = false}),
              "import valdane; monitor = valdane.Monitor(it, ['lf'], period=2, csv='/tmp/r.csv', overwrite=True); "
              "monitor.plot()");
    EXPECT_EQ(monitorStopStatement(), "monitor.stop()");
    // A second start from the dialog stops the monitor it started before.
    EXPECT_EQ(monitorStartStatement({.quantities = {"oop"}, .periodSeconds = 1, .csvFile = {}, .overwrite = false,
                                     .replacing = true}),
              "monitor.stop(); import valdane; monitor = valdane.Monitor(it, ['oop'], period=1); monitor.plot()");
}

// The result is the last line that begins at column zero with a name such as RuntimeError or the
// dotted valdane.UsageError followed by a colon, or the bare KeyboardInterrupt; indented lines and
// lines such as "Errors: 3" or "Not an Error: x" are skipped, and text without such a line gives
// an empty string.
TEST(MonitorStatement, TheErrorLineIsTheOneThatNamesTheException) {
    const std::pair<std::string, std::string> cases[] = {
        {">>> import valdane; monitor = valdane.Monitor(it, ['oop'], period=0.5); monitor.plot()\n"
         "Traceback (most recent call last):\n"
         "  File \"<console>\", line 1, in <module>\n"
         "RuntimeError: No serial port is open. Connect first, for example it.connect(1), then start the monitor.\n",
         "RuntimeError: No serial port is open. Connect first, for example it.connect(1), then start the monitor."},
        {"Traceback (most recent call last):\n  File \"<console>\", line 1, in <module>\n"
         "NameError: name 'monitor' is not defined\n",
         "NameError: name 'monitor' is not defined"},
        {"x\nvaldane.UsageError: closed", "valdane.UsageError: closed"},
        {"KeyboardInterrupt\n", "KeyboardInterrupt"},
        // The last of several; lines that only look alike are not taken.
        {"ValueError: first\nTypeError: second\n  ValueError: indented\nTraceback (most recent call last):\n", "TypeError: second"},
        {">>> monitor.plot()\nMonitor paused: the upgrade holds the link.\n", ""},
        {"Errors: 3\nNot an Error: x\n", ""},
        {"", ""},
    };
    for (const auto& [shown, line] : cases) EXPECT_EQ(errorLineOf(shown), line) << shown;
}
