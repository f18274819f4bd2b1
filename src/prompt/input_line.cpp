/*
 * Pure string functions behind the input line's editing keys and pasting: each takes text or a
 * column and returns a position, a count or new text, and no state is kept between calls.
 * Positions and counts are in bytes.
 */
#include "prompt/input_line.h"

namespace valdane::prompt {

namespace {

// Every byte of 0x80 or above counts, so the bytes of a non-ASCII UTF-8 character are never split
// by a word jump.
bool wordCharacter(char c) {
    return c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           static_cast<unsigned char>(c) >= 0x80;
}

}  // namespace

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            // "\r\n" is one line end: "a\r\nb\n" gives "a", "b" and "".
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            lines.push_back(std::move(line));
            line.clear();
        } else {
            line.push_back(c);
        }
    }
    lines.push_back(std::move(line));
    return lines;
}

std::size_t wordStartBefore(std::string_view beforeCaret) {
    std::size_t i = beforeCaret.size();
    while (i > 0 && (beforeCaret[i - 1] == ' ' || beforeCaret[i - 1] == '\t')) --i;
    while (i > 0 && wordCharacter(beforeCaret[i - 1])) --i;
    // Nothing was skipped, so the last byte is neither blank nor a word character and is therefore
    // below 0x80; one byte is one whole character here: "f(" gives 1.
    if (i == beforeCaret.size() && i > 0) --i;
    return i;
}

std::size_t indentStepBefore(std::size_t column) {
    // Blanks back to the previous multiple of the step: column 6 gives 2, landing on column 4, and
    // column 4 gives a full 4.
    return column == 0 ? 0 : (column - 1) % kIndentStep.size() + 1;
}

std::string indentAfter(std::string_view previousLine) {
    const std::size_t end = previousLine.find_first_not_of(" \t");
    std::string indent(previousLine.substr(0, end == std::string_view::npos ? previousLine.size() : end));
    const std::size_t last = previousLine.find_last_not_of(" \t");
    if (last != std::string_view::npos && previousLine[last] == ':') indent += kIndentStep;
    return indent;
}

std::string withoutPrompt(std::string line, std::string_view primaryPrompt,
                          std::string_view continuationPrompt) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (line.starts_with(primaryPrompt)) {
        line.erase(0, primaryPrompt.size());
    } else if (line.starts_with(continuationPrompt)) {
        line.erase(0, continuationPrompt.size());
    }
    return line;
}

void eraseLastCharacter(std::string& text) {
    if (text.empty() || text.back() == '\n') return;
    std::size_t cut = text.size() - 1;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
}

}  // namespace valdane::prompt
