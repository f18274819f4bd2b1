#pragma once
// The interpreter thread: statements typed at the console run here, one at a time, so that the
// GUI thread only edits, draws and hands work over, and never waits for the GIL.
//
// Interrupt (Ctrl+C in the window or the terminal) never waits either: it cancels the thread's
// wait token, which ends a wait on it at once (time.sleep, input(), the serial line), and
// wakes a helper thread that takes the GIL and raises KeyboardInterrupt in Python code that
// runs. One interrupt raises one KeyboardInterrupt: whichever of the two takes the token.
//
// No wx here.
#include <pybind11/pybind11.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "base/wait_cancel.h"
#include "interpreter/shell_interpreter.h"

namespace valdane::interpreter {

class StatementRunner {
public:
    struct Result {
        RunOutcome outcome;
        std::optional<std::string> primaryPrompt;  // sys.ps1 / sys.ps2 after the statement
        std::optional<std::string> continuationPrompt;
        std::string linkStatus;  // statusProbe's text
    };
    // Called on the interpreter thread, without the GIL, when a piece of work has ended.
    using Done = std::function<void(const Result&)>;

    explicit StatementRunner(ShellInterpreter& interpreter);
    // Interrupts what runs and waits for the threads (without limit), unless finish() or
    // abandon() was called.
    ~StatementRunner();
    StatementRunner(const StatementRunner&) = delete;
    StatementRunner& operator=(const StatementRunner&) = delete;

    // Queue work; never waits. push() adds a line to the statement in progress (and runs it when
    // complete); runStartupScript() runs the start-up script.
    void push(std::string line, Done done);
    void runStartupScript(Done done);

    // Any thread, never waits. Raises KeyboardInterrupt in the running statement; false when
    // nothing runs.
    bool interrupt();
    bool busy() const { return busy_.load(); }

    // Called on the interpreter thread, with the GIL, after each piece of work: the status bar's
    // text for the link. It must not throw.
    std::function<std::string()> statusProbe;

    // Called on the helper thread when the terminal's Ctrl+C arrives while nothing runs.
    std::function<void()> onIdleTerminalInterrupt;
    // Routes SIGINT of the process to this runner (the real program; tests leave it alone).
    void catchTerminalInterrupt();

    // The interpreter thread's wait token (its waits watch it), for waits of the console itself.
    WaitCancel& waitToken() { return token_; }
    bool onInterpreterThread() const { return std::this_thread::get_id() == thread_.get_id(); }

    // The program closes although a statement did not end: the threads are left to the
    // process's end instead of being waited for. Then the object must not be destroyed.
    void abandon();
    static bool anyAbandoned();

    // Without the GIL. Interrupts the statement that runs (as Ctrl+C does), drops the work that
    // waits, and waits at most `limit` for both threads to end. True when they have ended;
    // false when one still runs (a statement that does not end on interrupt): then it is
    // abandoned (see abandon()) and the object must not be destroyed.
    bool finish(std::chrono::milliseconds limit);

private:
    struct Job {
        bool startupScript = false;
        std::string line;
        Done done;
    };

    void runLoop();
    void interruptLoop();
    void threadEnded();
    void stopThreads();
    void runJob(Job& job);
    static void onSignal(int);

    ShellInterpreter& interpreter_;
    WaitCancel token_;        // the interpreter thread's waits watch it
    WaitCancel helperWake_;   // wakes the helper thread
    std::atomic<bool> signalled_{false};
    std::atomic<bool> busy_{false};
    std::atomic<bool> stopping_{false};
    // Read and written with the GIL held.
    bool inStatement_ = false;
    unsigned long pythonThread_ = 0;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;

    std::mutex endMutex_;
    std::condition_variable threadsEnded_;
    int endedThreads_ = 0;  // of the two

    std::thread thread_;
    std::thread helper_;
};

}  // namespace valdane::interpreter
