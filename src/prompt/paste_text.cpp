/*
 * Reshapes pasted text, line by line, into input for the prompt. A paste whose first non-blank
 * line starts with ">>> " is taken as a copied transcript, and only its prompt lines are kept,
 * without the prompts. Runs of blank lines then shrink to one, and blank lines inside an indented
 * block are dropped. An empty line is inserted where an unindented line follows a block.
 */
#include "prompt/paste_text.h"

#include <string_view>
#include <vector>

#include "prompt/input_line.h"

namespace valdane::prompt {

namespace {

bool blank(std::string_view line) { return line.find_first_not_of(" \t") == std::string_view::npos; }
bool indented(std::string_view line) { return !line.empty() && (line[0] == ' ' || line[0] == '\t'); }

bool continuesStatement(std::string_view line) {
    for (std::string_view word : {"else", "elif", "except", "finally"}) {
        if (line.starts_with(word) &&
            (line.size() == word.size() || line[word.size()] == ':' || line[word.size()] == ' ')) {
            return true;
        }
    }
    return false;
}

// ">>> x" -> "x", "... x" -> "x", ">>>" / "..." -> ""; nothing for an output line.
bool stripPrompt(std::string& line) {
    for (std::string_view prompt : {">>>", "..."}) {
        if (line.starts_with(prompt) && (line.size() == 3 || line[3] == ' ')) {
            // Only the prompt and one space go: "...     x" keeps "    x".
            line.erase(0, line.size() == 3 ? 3 : 4);
            return true;
        }
    }
    return false;
}

}  // namespace

std::string preparePaste(const std::string& text) {
    std::vector<std::string> lines = splitLines(text);
    const std::string tail = std::move(lines.back());  // text after the last line end
    lines.pop_back();

    std::size_t first = 0;
    while (first < lines.size() && blank(lines[first])) ++first;
    if (first < lines.size() && lines[first].starts_with(">>> ")) {
        std::vector<std::string> statements;
        for (std::string& line : lines) {
            if (stripPrompt(line)) statements.push_back(std::move(line));
        }
        lines = std::move(statements);
    }

    std::vector<std::string> out;
    bool inBlock = false;  // the last line kept is part of an indented block
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (blank(line)) {
            std::size_t next = i + 1;
            while (next < lines.size() && blank(lines[next])) ++next;
            // Blank lines followed by more of the block are dropped, keeping the block in one
            // piece.
            if (inBlock && next < lines.size() && indented(lines[next])) continue;  // inside the block
            if (!out.empty() && blank(out.back())) continue;                        // one ends it
            out.push_back({});
            inBlock = false;
            continue;
        }
        // Example: "for i in r:", "    f(i)", "x = 1" gets an empty line before "x = 1", while an
        // "else:" after a block gets none.
        if (!indented(line) && inBlock && !continuesStatement(line)) out.push_back({});
        // A line ending in ':' (trailing blanks aside) opens a block even when unindented. Without
        // a ':', rfind gives npos, which never equals a real index.
        inBlock = indented(line) || line.find_last_not_of(" \t") == line.rfind(':');
        out.push_back(line);
    }
    // The unfinished tail gets the same empty line after a block, and it is appended without a
    // line end.
    if (inBlock && !blank(tail) && !indented(tail) && !continuesStatement(tail)) out.push_back({});
    std::string result;
    for (const std::string& line : out) result += line + "\n";
    return result + tail;
}

}  // namespace valdane::prompt
