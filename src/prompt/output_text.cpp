/*
 * Keeps one flag between the pieces of a stream, so each stream needs its own CarriageReturns.
 */
#include "prompt/output_text.h"

namespace valdane::prompt {

CarriageReturns::Piece CarriageReturns::apply(std::string_view in) {
    Piece piece;
    std::string& out = piece.text;
    out.reserve(in.size());
    auto returnToLineStart = [&] {
        const std::size_t lineEnd = out.rfind('\n');
        if (lineEnd == std::string::npos) {
            out.clear();
            piece.eraseLine = true;
        } else {
            out.resize(lineEnd + 1);
        }
    };
    if (heldReturn_ && !in.empty()) {
        heldReturn_ = false;
        if (in.front() != '\n') returnToLineStart();
    }
    for (std::size_t i = 0; i < in.size(); ++i) {
        const char c = in[i];
        if (c != '\r') {
            out.push_back(c);
            continue;
        }
        // Example: "10%\r20%\r" clears "10%", sets eraseLine and yields "20%", holding the final
        // \r. A \r followed by \n is dropped, and the \n is kept.
        if (i + 1 == in.size()) {
            heldReturn_ = true;
        } else if (in[i + 1] != '\n') {
            returnToLineStart();
        }
    }
    return piece;
}

}  // namespace valdane::prompt
