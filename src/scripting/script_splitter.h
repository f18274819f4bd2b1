#pragma once
// Cuts the text of a script file into segments, the pieces that the script tick runs one at a
// time. Plain C++ (no Python, no wx), so that the fuzz target links it alone.
//
// Lines end with LF, CR LF or CR. Lines that are empty or hold only blanks are dropped (a line
// holding a tab stays). Two modes:
// - default: a line that starts with four blanks continues the segment before it; every other
//   line starts a new segment (the first line always starts one);
// - custom split, when the text holds "#CUSTOMSPLIT" in any letter case: lines holding
//   "#CUSTOMSPLIT" are dropped, and so is a first line holding "#SPLIT"; then a line holding
//   "#SPLIT" (any case) is dropped whole and the line after it starts a new segment, whatever
//   it holds. A marker line that is the last line is dropped and starts nothing.
// The lines of a segment are joined by the two characters backslash and "n".
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace valdane::scripting {

// Where a line of a segment came from: its line number in the file (from 1) and the offset in
// the segment's text at which it starts. Tracebacks of a segment name the file's lines by it.
struct SegmentLine {
    std::size_t number = 0;
    std::size_t start = 0;
    bool operator==(const SegmentLine&) const = default;
};

struct ScriptSegments {
    std::vector<std::string> segments;
    std::vector<std::vector<SegmentLine>> lines;  // per segment, its lines in order
    std::size_t lineCount = 0;  // the lines that make up the segments
};

ScriptSegments splitScript(std::string_view text);

// The text's lines: LF, CR LF and CR each end a line; no empty last line after a final line end.
std::vector<std::string_view> scriptLines(std::string_view text);

}  // namespace valdane::scripting
