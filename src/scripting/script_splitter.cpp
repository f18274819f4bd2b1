/*
 * Cuts script text into segments for a script tick to run one at a time, and records for each line
 * of a segment its line number in the file and its offset in the segment's text. splitScript first
 * splits the text with scriptLines, numbering every line, blank ones included. It then drops blank
 * lines, and in custom-split mode it drops the marker lines. Last, it joins the kept lines into
 * segments, so the numbers in the result still point at the file's real lines.
 */
#include "scripting/script_splitter.h"

#include <algorithm>

namespace valdane::scripting {

namespace {

constexpr std::string_view kCustomSplit = "#CUSTOMSPLIT";
constexpr std::string_view kSplit = "#SPLIT";
constexpr std::string_view kSegmentJoin = "\\n";  // backslash and "n", not a line end

// Only ASCII letters are changed, so the case-blind match below covers a to z alone.
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Whether text holds marker (upper case) in any letter case.
bool holds(std::string_view text, std::string_view marker) {
    // Only the text side is folded to upper case, so a match is found only when the marker is
    // given in upper case.
    return std::search(text.begin(), text.end(), marker.begin(), marker.end(),
                       [](char a, char b) { return upper(a) == b; }) != text.end();
}

bool onlyBlanks(std::string_view line) { return line.find_first_not_of(' ') == std::string_view::npos; }

}  // namespace

// A CR LF pair ends one line, not two. For example, "a\r\nb" gives "a" and "b", while "a\n\nb"
// keeps an empty middle line.
std::vector<std::string_view> scriptLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n' && text[i] != '\r') continue;
        lines.push_back(text.substr(start, i - start));
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    // Text after the last line end becomes a final line, and a trailing line end adds no empty
    // line.
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

ScriptSegments splitScript(std::string_view text) {
    const bool customSplit = holds(text, kCustomSplit);

    // Each kept line with its number in the file.
    struct NumberedLine {
        std::string_view text;
        std::size_t number;
    };
    std::vector<NumberedLine> lines;
    {
        const std::vector<std::string_view> all = scriptLines(text);
        lines.reserve(all.size());
        for (std::size_t i = 0; i < all.size(); ++i) {
            if (onlyBlanks(all[i])) continue;
            if (customSplit && holds(all[i], kCustomSplit)) continue;
            // The line number is counted before blank lines are dropped, so it matches the line's
            // place in the file.
            lines.push_back({all[i], i + 1});
        }
    }
    // This drop is done only once, on the first kept line. Later lines holding "#SPLIT" are
    // handled as separators in the loop.
    if (customSplit && !lines.empty() && holds(lines.front().text, kSplit)) lines.erase(lines.begin());

    ScriptSegments result;
    bool startsSegment = true;  // the next kept line starts a new segment
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = lines[i].text;
        // The first kept line, and any line after a separator, skip this block and start a new
        // segment below.
        if (i > 0 && !startsSegment) {
            if (customSplit && holds(line, kSplit)) {
                startsSegment = true;  // the marker line goes; the next line starts a segment
                continue;
            }
            if (customSplit || line.starts_with("    ")) {
                std::string& segment = result.segments.back();
                segment.append(kSegmentJoin);
                // The start offset is taken after the join is appended. For example, "x" followed
                // by "    y" makes "x\ny", and the second line starts at offset 3.
                result.lines.back().push_back({lines[i].number, segment.size()});
                segment.append(line);
                ++result.lineCount;
                continue;
            }
        }
        result.segments.emplace_back(line);
        result.lines.push_back({{lines[i].number, 0}});
        ++result.lineCount;
        startsSegment = false;
    }
    return result;
}

}  // namespace valdane::scripting
