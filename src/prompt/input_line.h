#pragma once
// Rules for editing the console's input line that need no window: how text splits into lines,
// how far Ctrl+Backspace and Backspace in the indentation reach, how the next line of a block is
// indented, and how a line of the transcript loses its prompt when it is copied to the input.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace valdane::prompt {

// One indentation step, as Tab inserts it and a block's next line gets it.
inline constexpr std::string_view kIndentStep = "    ";

// Splits at "\r\n", "\r" and "\n". The text after the last line end is the last element (empty
// when the text ends with a line end), so there is always at least one.
std::vector<std::string> splitLines(const std::string& text);

// Ctrl+Backspace: where the word before the caret begins, as an index into `beforeCaret` (the
// input text up to the caret, not empty). Blanks before the caret go with the word; when there
// is no word character before the caret, one character goes.
std::size_t wordStartBefore(std::string_view beforeCaret);

// Backspace in the indentation: how many blanks go so that the caret lands on the previous
// indentation stop (`column` blanks before the caret, at least one).
std::size_t indentStepBefore(std::size_t column);

// The indentation that the next line of a block gets after `previousLine`: the previous line's
// own, and one step more after a line that ends with ':'.
std::string indentAfter(std::string_view previousLine);

// A line of the transcript without its line end and without the prompt it starts with, if any.
std::string withoutPrompt(std::string line, std::string_view primaryPrompt,
                          std::string_view continuationPrompt);

// Removes the last character of UTF-8 text, unless the text is empty or ends with a line end
// (what was typed ahead before a line end is no longer in reach of Backspace).
void eraseLastCharacter(std::string& text);

}  // namespace valdane::prompt
