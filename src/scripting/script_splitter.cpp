#include "scripting/script_splitter.h"

#include <algorithm>

namespace valdane::console {

namespace {

constexpr std::string_view kCustomSplit = "#CUSTOMSPLIT";
constexpr std::string_view kSplit = "#SPLIT";
constexpr std::string_view kSegmentJoin = "\\n";  // backslash and "n", not a line end

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Whether text holds marker (upper case) in any letter case.
bool holds(std::string_view text, std::string_view marker) {
    return std::search(text.begin(), text.end(), marker.begin(), marker.end(),
                       [](char a, char b) { return upper(a) == b; }) != text.end();
}

bool onlyBlanks(std::string_view line) { return line.find_first_not_of(' ') == std::string_view::npos; }

}  // namespace

std::vector<std::string_view> scriptLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n' && text[i] != '\r') continue;
        lines.push_back(text.substr(start, i - start));
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

ScriptSegments splitScript(std::string_view text) {
    const bool customSplit = holds(text, kCustomSplit);

    std::vector<std::string_view> lines = scriptLines(text);
    std::erase_if(lines, onlyBlanks);
    if (customSplit) {
        std::erase_if(lines, [](std::string_view line) { return holds(line, kCustomSplit); });
        if (!lines.empty() && holds(lines.front(), kSplit)) lines.erase(lines.begin());
    }

    ScriptSegments result;
    bool startsSegment = true;  // the next kept line starts a new segment
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        if (i > 0 && !startsSegment) {
            if (customSplit && holds(line, kSplit)) {
                startsSegment = true;  // the marker line goes; the next line starts a segment
                continue;
            }
            if (customSplit || line.starts_with("    ")) {
                result.segments.back().append(kSegmentJoin).append(line);
                ++result.lineCount;
                continue;
            }
        }
        result.segments.emplace_back(line);
        ++result.lineCount;
        startsSegment = false;
    }
    return result;
}

}  // namespace valdane::console
