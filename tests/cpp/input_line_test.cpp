// Editing rules of the console's input line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "prompt/input_line.h"

namespace valdane::prompt {
namespace {

TEST(InputLine, LinesWordsAndIndentation) {
    using Lines = std::vector<std::string>;
    EXPECT_EQ(splitLines("a\r\nb\rc\nd"), (Lines{"a", "b", "c", "d"}));
    EXPECT_EQ(splitLines("a\n"), (Lines{"a", ""}));
    EXPECT_EQ(splitLines(""), Lines{""});

    // Ctrl+Backspace: the word before the caret with the blanks after it, else one character.
    const struct {
        const char* before;
        std::size_t start;
    } words[] = {{"x = it.channel", 7}, {"it.channel  ", 3}, {"f(a, b)", 6}, {"print(", 5}, {"  ", 0}, {"\xc3\xa9t\xc3\xa9", 0}};
    for (const auto& w : words) EXPECT_EQ(wordStartBefore(w.before), w.start) << w.before;

    // Backspace in the indentation goes back to the previous stop, four columns apart.
    const std::size_t steps[][2] = {{1, 1}, {4, 4}, {5, 1}, {6, 2}, {8, 4}};
    for (const auto& s : steps) EXPECT_EQ(indentStepBefore(s[0]), s[1]) << s[0];

    // The next line of a block: the same indentation, one step more after a colon.
    const char* const indents[][2] = {{"for i in r:", "    "}, {"    x = 1", "    "},
                                      {"\tif x:  ", "\t    "}, {"print(1)", ""}};
    for (const auto& i : indents) EXPECT_EQ(indentAfter(i[0]), i[1]) << i[0];
}

TEST(InputLine, TypedAheadTextLosesWholeCharactersUpToALineEnd) {
    const char* const cases[][2] = {{"ab", "a"}, {"a\xc3\xa9", "a"}, {"a\xe2\x86\x92", "a"}, {"a\n", "a\n"}, {"", ""}};
    for (const auto& c : cases) {
        std::string text = c[0];
        eraseLastCharacter(text);
        EXPECT_EQ(text, c[1]) << c[0];
    }
}

}  // namespace
}  // namespace valdane::prompt
