// Cutting script text into segments, both modes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scripting/script_splitter.h"

namespace valdane::scripting {
namespace {

// One table row: a name for failure messages, the input text, the expected stored segments and the
// expected count of kept lines.
struct SplitCase {
    const char* name;
    std::string text;
    std::vector<std::string> segments;  // as stored: lines joined by backslash and "n"
    // Only lines kept in segments count; blank-only lines and marker lines do not.
    std::size_t lines;
};

TEST(ScriptSplitter, SegmentsAndLineCounts) {
    const SplitCase cases[] = {
        {"a block between two plain lines", "print(\"start\")\n\nfor i in range(2):\n    print(i)\nprint(\"end\")\n",
         {"print(\"start\")", "for i in range(2):\\n    print(i)", "print(\"end\")"}, 4},
        {"custom split example", "#CUSTOMSPLIT\nit.connect(3)\nprint(\"a\")\n#split\nprint(\"b\")",
         {"it.connect(3)\\nprint(\"a\")", "print(\"b\")"}, 3},
        {"a tab or three blanks start a new segment", "a\n\tb\n   c\n    d\n",
         {"a", "\tb", "   c\\n    d"}, 4},
        {"an indented first line starts segment 1", "    a\n    b\nc", {"    a\\n    b", "c"}, 3},
        {"blank-only lines go, tab-only lines stay", "a\n    \n \n\t\nb", {"a", "\t", "b"}, 3},
        {"#SPLIT is a comment in default mode", "a\n#SPLIT\n    b", {"a", "#SPLIT\\n    b"}, 3},
        {"CR, CRLF and LF all end lines", "a\r    b\r\nc\n    d\r\n", {"a\\n    b", "c\\n    d"}, 4},
        {"nothing to run", "\n   \n\r\n", {}, 0},
        {"empty text", "", {}, 0},
        {"custom mode switched on anywhere, in any case", "x = 1\n# #customSplit here\ny = 2\nz = 3 #Split\nw",
         {"x = 1\\ny = 2", "w"}, 3},
        {"a marker line goes whole, code before it too", "#CUSTOMSPLIT\na\nprint(1) #Split\nb",
         {"a", "b"}, 2},
        {"a marker right after a marker starts the new segment", "#CUSTOMSPLIT\na\n#SPLIT\n#split\nb\n#SPLIT\nc",
         {"a", "#split\\nb", "c"}, 4},
        {"a first-line marker goes", "#CUSTOMSPLIT\n#SPLIT\na\nb", {"a\\nb"}, 2},
        {"only the first of two leading markers goes", "#SPLIT\n#split\na\n#customsplit",
         {"#split\\na"}, 2},
        {"a last-line marker goes and starts nothing", "#CUSTOMSPLIT\na\n#SPLIT\n", {"a"}, 1},
        {"custom mode keeps indentation-free continuation", "#CUSTOMSPLIT\nif x:\nprint(1)\n  \n\tprint(2)",
         {"if x:\\nprint(1)\\n\tprint(2)"}, 3},
        {"custom mode with only markers", "#CUSTOMSPLIT\n#SPLIT\n", {}, 0},
    };
    for (const SplitCase& c : cases) {
        // Each case is split independently, so the custom mode switched on in one text does not
        // carry into the next.
        const ScriptSegments split = splitScript(c.text);
        EXPECT_EQ(split.segments, c.segments) << c.name;
        EXPECT_EQ(split.lineCount, c.lines) << c.name;
    }
}

// Each segment line knows its line in the file (blank, dropped and marker lines counted) and
// where it starts in the segment's text.
TEST(ScriptSplitter, SegmentLinesKnowTheirPlaceInTheFile) {
    using Lines = std::vector<std::vector<SegmentLine>>;
    EXPECT_EQ(splitScript("a\n\n  \nbb\r\n    c\r    d\n").lines, (Lines{{{1, 0}}, {{4, 0}, {5, 4}, {6, 11}}}));
    EXPECT_EQ(splitScript("#CUSTOMSPLIT\n#SPLIT\nx\n\ny #split\nz\nw\n").lines,
              (Lines{{{3, 0}}, {{6, 0}, {7, 3}}}));
}

}  // namespace
}  // namespace valdane::scripting
