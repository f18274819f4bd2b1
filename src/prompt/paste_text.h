#pragma once
// Turns pasted text into the lines to run, so that code pasted from an editor or from a console
// transcript runs as the user meant:
// - a transcript (its first line starts with ">>> ") keeps only its statement lines, without
//   their ">>> " and "... " prompts; the output lines between them are dropped;
// - a blank line inside an indented block (the next line is indented again) is dropped, since at
//   the prompt it would end the block;
// - an unindented line straight after an indented block gets the empty line that ends the block,
//   unless it continues the statement (else, elif, except, finally).
// No wx and no Python here.
#include <string>

namespace valdane::prompt {

std::string preparePaste(const std::string& text);

}  // namespace valdane::prompt
