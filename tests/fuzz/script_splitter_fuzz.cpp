// Script text from any file: the splitter must not crash, and what it gives must hold together.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "scripting/script_runner.h"
#include "scripting/script_splitter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The runner reads no larger file.
    if (size > valdane::scripting::ScriptRunner::kMaxScriptBytes) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const valdane::scripting::ScriptSegments split = valdane::scripting::splitScript(text);

    // Every segment knows where its lines stand: one place per line, in the file's order.
    if (split.lines.size() != split.segments.size()) std::abort();
    std::size_t placed = 0, lastLine = 0;
    for (const auto& lines : split.lines) {
        if (lines.empty() || lines.front().start != 0) std::abort();
        for (const auto& line : lines) {
            if (line.number <= lastLine) std::abort();
            lastLine = line.number;
        }
        placed += lines.size();
    }
    if (placed != split.lineCount) std::abort();

    std::size_t joins = 0;
    for (const std::string& segment : split.segments) {
        // Lines are joined by backslash and "n": no line end is left inside a segment, and
        // nothing is empty or made of blanks only.
        if (segment.find_first_of("\r\n") != std::string::npos) std::abort();
        if (segment.find_first_not_of(' ') == std::string::npos) std::abort();
        for (std::size_t at = segment.find("\\n"); at != std::string::npos; at = segment.find("\\n", at + 2)) ++joins;
    }
    // Every kept line is in exactly one segment (a joint may also be a backslash-n of the text).
    if (split.lineCount < split.segments.size() || split.lineCount > split.segments.size() + joins) std::abort();
    if (split.segments.size() > valdane::scripting::scriptLines(text).size()) std::abort();
    return 0;
}
