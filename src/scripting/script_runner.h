#pragma once
// The script runner: `it.script(filename, echo)` and the script tick's work, over the script
// state. Plain C++: running a segment and showing its lines are given to it, so that the
// console window (Script Output window, segments on the tick thread) and valdane-run (standard
// output, segments on its main thread) share it, and tests drive it without Python.
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "scripting/script_splitter.h"

namespace valdane::scripting {

// The script state (the module `config` shows it to the console language).
struct ScriptState {
    std::string ScriptFilename;               // as passed to script()
    long ScriptFilecount = 0;                 // segments of the current script
    long ScriptFilecounter = -2;              // index of the next segment to run
    std::vector<std::string> ScriptFileList;  // the segments
    bool EchoScript = false;                  // headers show the segment's text
    bool RunScript = false;                   // a script is running
    // Per segment, where its lines stand in the file (not shown by `config`).
    std::vector<std::vector<SegmentLine>> ScriptLineList;
};

// Where the tick's lines go. Called on the tick's thread, in order; the marker lines of pause,
// resume and a dropped script come from the thread that sets the switch or starts the script,
// with the script-state lock held. Must not wait for another thread to do work.
class ScriptOutput {
public:
    virtual ~ScriptOutput() = default;
    // Shows the output (the window, also when the user has hidden it).
    virtual void show() = 0;
    virtual void append(const std::string& text) = 0;
    // The number of the next numbered line (`counter`), counted up by one. Never reset.
    virtual long takeLineNumber() = 0;
};

// One segment to run, and where it comes from (for the reports of its errors).
struct SegmentRun {
    const std::string& text;  // as stored: lines joined by backslash and "n"
    const std::string& filename;
    long number = 0;  // from 1
    long count = 0;
    const std::vector<SegmentLine>& lines;
    // Takes what the segment writes to standard output, as it writes it (on the running thread).
    std::function<void(std::string_view)> print;
};

// What running one segment gave.
struct SegmentResult {
    bool raised = false;  // it failed; the report went to the error stream
    bool exit = false;    // it asked to exit
    int exitStatus = 0;   // with exit
};

// Runs a segment in the console namespace.
using SegmentExecutor = std::function<SegmentResult(const SegmentRun& segment)>;

// What one tick did.
struct TickResult {
    bool ranSegment = false;
    bool raised = false;     // the segment failed (or exited with a non-zero status)
    bool exited = false;     // the segment asked to exit: its script was stopped
    bool completed = false;  // the script's last segment ran
};

class ScriptRunner {
public:
    static constexpr const char* kCannotOpen = "File could not be found/opened";
    // A file without a line to run starts nothing.
    static constexpr const char* kNothingToRun = "Script file holds no lines to be executed";
    // Real scripts are a few KB; a larger file is not one (OSError, EFBIG). The limit also bounds
    // the memory that compiling a segment takes: Python's parser needs about 0.9 GB for a single
    // segment of 4 MiB of dense code (bench/script_size_bench.py).
    static constexpr std::size_t kMaxScriptBytes = 4 * 1024 * 1024;

    ScriptRunner(ScriptOutput& output, SegmentExecutor executor);

    // it.script(filename, echo): reads and splits the file and starts it; returns
    // "Starting Script: %d lines to be executed in %d segments" or one of the texts above. Only a
    // regular file of UTF-8 text is read; for any other kCannotOpen is returned and `whyNot`
    // (when given) says why. A file over kMaxScriptBytes throws FileError. A script that was
    // running or paused is dropped, with a marker line in the output.
    // Any thread.
    std::string script(const std::string& filename, bool echo, std::string* whyNot = nullptr);

    // Start-up: no script runs.
    void stop();

    // One tick (scriptexecution1 without the re-arming): runs the next segment of a running
    // script and writes its numbered lines as the segment prints them. Called on one thread at a
    // time.
    TickResult tick();

    ScriptState state() const;
    bool running() const;  // RunScript, without copying the state
    // config.RunScript: false pauses a running script after the segment that runs, true resumes
    // a paused one; each writes a marker line in the output.
    void setRunScript(bool run);
    void setEchoScript(bool echo);

private:
    // The number (from 1) of the segment that runs next, under the lock.
    long nextSegmentNumber() const;
    // "*** Script <file> <what> segment <n> / <count> ***", under the lock.
    std::string marker(const std::string& what) const;

    ScriptOutput& output_;
    SegmentExecutor executor_;
    mutable std::mutex mutex_;  // the script-state lock
    ScriptState state_;
    // Counts successful script() calls: a tick advances only the script whose segment it ran.
    unsigned long generation_ = 0;
    bool paused_ = false;       // RunScript was set false while the script had segments to run
    long runningIndex_ = -1;    // the segment that runs now, or -1
};

}  // namespace valdane::scripting
