#include "scripting/script_runner.h"

#include "base/errors.h"
#include "base/regular_file.h"
#include "base/utf8.h"
#include "scripting/script_splitter.h"

namespace valdane::console {

namespace {

// The UTF-8 byte order mark that some editors put before the first line.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

ScriptRunner::ScriptRunner(ScriptOutput& output, SegmentExecutor executor)
    : output_(output), executor_(std::move(executor)) {}

std::string ScriptRunner::script(const std::string& filename, bool echo, std::string* whyNot) {
    {
        std::lock_guard lock(mutex_);
        state_.EchoScript = echo;
    }
    std::string text;
    try {
        text = readRegularFile(filename, kMaxScriptBytes, "Script file");
        decodeUtf8(text);  // the text must be text: a file that is not UTF-8 cannot be read as such
    } catch (const FileError& error) {
        if (error.overLimit()) throw;
        if (whyNot) *whyNot = error.reason;
        return kCannotOpen;
    } catch (const DecodeError& error) {
        if (whyNot) *whyNot = error.what();
        return kCannotOpen;
    }
    if (text.starts_with(kByteOrderMark)) text.erase(0, kByteOrderMark.size());
    ScriptSegments split = splitScript(text);
    if (split.segments.empty()) return kNothingToRun;

    const std::size_t segments = split.segments.size();
    {
        std::lock_guard lock(mutex_);
        state_.ScriptFilename = filename;
        state_.ScriptFileList = std::move(split.segments);
        state_.ScriptFilecount = static_cast<long>(segments);
        state_.ScriptFilecounter = 0;
        state_.RunScript = true;
        ++generation_;
    }
    return "Starting Script: " + std::to_string(split.lineCount) + " lines to be executed in " +
           std::to_string(segments) + " segments";
}

void ScriptRunner::stop() { setRunScript(false); }

TickResult ScriptRunner::tick() {
    std::string segment, filename;
    long index = 0, count = 0;
    bool echo = false;
    unsigned long generation = 0;
    {
        std::lock_guard lock(mutex_);
        if (!state_.RunScript) return {};
        index = state_.ScriptFilecounter;
        if (index < 0 || index >= static_cast<long>(state_.ScriptFileList.size())) {
            // Set running by hand without a script to run.
            state_.RunScript = false;
            return {};
        }
        segment = state_.ScriptFileList[static_cast<std::size_t>(index)];
        filename = state_.ScriptFilename;
        count = state_.ScriptFilecount;
        echo = state_.EchoScript;
        generation = generation_;
    }

    output_.show();
    std::string head;
    if (index == 0) head = "*** Starting Script " + filename + " ***\n";
    head += "*** Segment " + std::to_string(index + 1) + " / " + std::to_string(count) + " ***";
    head += echo ? " " + segment + " \n" : "\n";
    output_.append(head);

    const SegmentResult run = executor_(segment);

    TickResult result;
    result.ranSegment = true;
    result.raised = run.raised || (run.exit && run.exitStatus != 0);
    std::string tail;
    {
        std::lock_guard lock(mutex_);
        if (generation == generation_) {
            ++state_.ScriptFilecounter;
            if (run.exit) {
                result.exited = true;
                state_.RunScript = false;
            } else if (state_.ScriptFilecounter == static_cast<long>(state_.ScriptFileList.size())) {
                state_.RunScript = false;
                result.completed = true;
            }
        }
    }
    std::size_t from = 0;
    while (from < run.output.size()) {
        std::size_t end = run.output.find('\n', from);
        if (end == std::string::npos) end = run.output.size();
        if (end > from) {
            tail += std::to_string(output_.takeLineNumber()) + ":   ";
            tail.append(run.output, from, end - from);
            tail += '\n';
        }
        from = end + 1;
    }
    if (result.exited) {
        tail += "*** Script " + filename + " ended by exit() in segment " + std::to_string(index + 1) +
                " / " + std::to_string(count) + " ***\n\n";
    } else if (result.completed) {
        tail += "*** Completed Script " + filename + " ***\n\n";
    }
    if (!tail.empty()) output_.append(tail);
    return result;
}

ScriptState ScriptRunner::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

bool ScriptRunner::running() const {
    std::lock_guard lock(mutex_);
    return state_.RunScript;
}

void ScriptRunner::setRunScript(bool run) {
    std::lock_guard lock(mutex_);
    state_.RunScript = run;
}

void ScriptRunner::setEchoScript(bool echo) {
    std::lock_guard lock(mutex_);
    state_.EchoScript = echo;
}

}  // namespace valdane::console
