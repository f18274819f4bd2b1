#include "scripting/script_runner.h"

#include "base/errors.h"
#include "base/regular_file.h"
#include "base/utf8.h"
#include "scripting/script_splitter.h"

namespace valdane::scripting {

namespace {

// The UTF-8 byte order mark that some editors put before the first line.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Numbers the lines that a segment prints as they are completed: each piece between line feeds
// that is not empty becomes one numbered line; an unfinished last piece waits for its line feed
// or for the end of the segment.
class LineNumbering {
public:
    explicit LineNumbering(ScriptOutput& output) : output_(output) {}

    void write(std::string_view text) {
        std::string lines;
        for (std::size_t end; (end = text.find('\n')) != std::string_view::npos;) {
            partial_.append(text.substr(0, end));
            number(lines);
            text.remove_prefix(end + 1);
        }
        partial_.append(text);
        if (!lines.empty()) output_.append(lines);
    }

    // The segment has ended: an unfinished last piece is a line too.
    std::string finish() {
        std::string lines;
        number(lines);
        return lines;
    }

private:
    void number(std::string& lines) {
        if (!partial_.empty()) {
            lines += std::to_string(output_.takeLineNumber()) + ":   ";
            lines += partial_;
            lines += '\n';
        }
        partial_.clear();
    }

    ScriptOutput& output_;
    std::string partial_;
};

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
    std::string dropped;
    {
        std::lock_guard lock(mutex_);
        // A script that had segments left to run is dropped; one whose last segment runs now
        // (and starts this one) has nothing left.
        if ((state_.RunScript || paused_) && nextSegmentNumber() <= state_.ScriptFilecount) {
            dropped = marker("dropped before");
        }
        state_.ScriptFilename = filename;
        state_.ScriptFileList = std::move(split.segments);
        state_.ScriptLineList = std::move(split.lines);
        state_.ScriptFilecount = static_cast<long>(segments);
        state_.ScriptFilecounter = 0;
        state_.RunScript = true;
        paused_ = false;
        runningIndex_ = -1;
        ++generation_;
        // Written under the lock, so that no line of the new script comes before it.
        if (!dropped.empty()) output_.append(dropped + ": " + filename + " starts ***\n");
    }
    return "Starting Script: " + std::to_string(split.lineCount) + " lines to be executed in " +
           std::to_string(segments) + " segments";
}

void ScriptRunner::stop() {
    std::lock_guard lock(mutex_);
    state_.RunScript = false;
    paused_ = false;
}

TickResult ScriptRunner::tick() {
    std::string segment, filename;
    std::vector<SegmentLine> lines;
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
        if (static_cast<std::size_t>(index) < state_.ScriptLineList.size()) {
            lines = state_.ScriptLineList[static_cast<std::size_t>(index)];
        }
        filename = state_.ScriptFilename;
        count = state_.ScriptFilecount;
        echo = state_.EchoScript;
        generation = generation_;
        runningIndex_ = index;
    }

    output_.show();
    std::string head;
    if (index == 0) head = "*** Starting Script " + filename + " ***\n";
    head += "*** Segment " + std::to_string(index + 1) + " / " + std::to_string(count) + " ***";
    head += echo ? " " + segment + " \n" : "\n";
    output_.append(head);

    LineNumbering printed(output_);
    const SegmentResult run = executor_(SegmentRun{segment, filename, index + 1, count, lines,
                                                   [&printed](std::string_view text) { printed.write(text); }});

    TickResult result;
    result.ranSegment = true;
    result.raised = run.raised || (run.exit && run.exitStatus != 0);
    std::string tail = printed.finish();
    {
        std::lock_guard lock(mutex_);
        if (generation == generation_) {
            runningIndex_ = -1;
            ++state_.ScriptFilecounter;
            if (run.exit) {
                result.exited = true;
                state_.RunScript = false;
                paused_ = false;
            } else if (state_.ScriptFilecounter == static_cast<long>(state_.ScriptFileList.size())) {
                state_.RunScript = false;
                paused_ = false;
                result.completed = true;
            }
        }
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
    if (run == state_.RunScript) return;
    const bool hasSegmentsLeft = nextSegmentNumber() <= state_.ScriptFilecount;
    state_.RunScript = run;
    if (!run && hasSegmentsLeft && state_.ScriptFilecounter >= 0) {
        paused_ = true;
        output_.append(marker("paused before") + " (config.RunScript = False) ***\n");
    } else if (run && paused_) {
        paused_ = false;
        output_.append(marker("resumed at") + " ***\n");
    }
}

long ScriptRunner::nextSegmentNumber() const {
    // While a segment runs, the counter still names it: the next one comes after it.
    return (runningIndex_ >= 0 ? runningIndex_ + 1 : state_.ScriptFilecounter) + 1;
}

std::string ScriptRunner::marker(const std::string& what) const {
    return "*** Script " + state_.ScriptFilename + " " + what + " segment " +
           std::to_string(nextSegmentNumber()) + " / " + std::to_string(state_.ScriptFilecount);
}

void ScriptRunner::setEchoScript(bool echo) {
    std::lock_guard lock(mutex_);
    state_.EchoScript = echo;
}

}  // namespace valdane::scripting
