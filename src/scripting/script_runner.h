#pragma once
// The script runner: `it.script(filename, echo)` and the script tick's work, over the script
// state. Plain C++: running a segment and showing its lines are given to it, so that the
// console window (Script Output window, segments on the tick thread) and valdane-run (standard
// output, segments on its main thread) share it, and tests drive it without Python.
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace valdane::console {

// The script state (the module `config` shows it to the console language).
struct ScriptState {
    std::string ScriptFilename;               // as passed to script()
    long ScriptFilecount = 0;                 // segments of the current script
    long ScriptFilecounter = -2;              // index of the next segment to run
    std::vector<std::string> ScriptFileList;  // the segments
    bool EchoScript = false;                  // headers show the segment's text
    bool RunScript = false;                   // a script is running
};

// Where the tick's lines go. Called on the tick's thread, in order; must not wait for another
// thread to do work.
class ScriptOutput {
public:
    virtual ~ScriptOutput() = default;
    // Shows the output (the window, also when the user has hidden it).
    virtual void show() = 0;
    virtual void append(const std::string& text) = 0;
    // The number of the next numbered line (`counter`), counted up by one. Never reset.
    virtual long takeLineNumber() = 0;
};

// What running one segment gave.
struct SegmentResult {
    std::string output;   // what the segment wrote to standard output
    bool raised = false;  // it failed; the report went to the error stream
    bool exit = false;    // it asked to exit
    int exitStatus = 0;   // with exit
};

// Runs a segment's text (as stored: lines joined by backslash and "n") in the console namespace.
using SegmentExecutor = std::function<SegmentResult(const std::string& segment)>;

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
    // (when given) says why. A file over kMaxScriptBytes throws FileError.
    // Any thread.
    std::string script(const std::string& filename, bool echo, std::string* whyNot = nullptr);

    // Start-up: no script runs.
    void stop();

    // One tick (scriptexecution1 without the re-arming): runs the next segment of a running
    // script and writes its lines. Called on one thread at a time.
    TickResult tick();

    ScriptState state() const;
    bool running() const;  // RunScript, without copying the state
    void setRunScript(bool run);
    void setEchoScript(bool echo);

private:
    ScriptOutput& output_;
    SegmentExecutor executor_;
    mutable std::mutex mutex_;  // the script-state lock
    ScriptState state_;
    // Counts successful script() calls: a tick advances only the script whose segment it ran.
    unsigned long generation_ = 0;
};

}  // namespace valdane::console
