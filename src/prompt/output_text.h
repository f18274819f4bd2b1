#pragma once
// Turns text written to the console's output streams into text to insert, the way a terminal
// would show it: "\r\n" is a line end, and a lone "\r" returns to the start of the line so that
// progress lines overwrite each other.
#include <string>
#include <string_view>

namespace valdane::prompt {

class CarriageReturns {
public:
    struct Piece {
        bool eraseLine = false;  // first remove what the document's last output line holds
        std::string text;        // then insert this
    };

    // Processes the next piece of one stream. A "\r" at the very end is held back until the
    // next piece shows whether a "\n" follows it.
    Piece apply(std::string_view in);

private:
    bool heldReturn_ = false;
};

}  // namespace valdane::prompt
