#pragma once
// What the console is doing, as far as its keys and its input line are concerned.

namespace valdane::prompt {

enum class PromptMode {
    Running,  // a statement runs (or the console is being built): there is no input line
    Prompt,   // the user edits a statement line after ">>> " or "... "
    Reading,  // input() waits for a line typed after its prompt
};

}  // namespace valdane::prompt
