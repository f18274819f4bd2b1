#include "interpreter/statement_runner.h"

#include <pybind11/embed.h>

#include <poll.h>

#include <csignal>

#include "interpreter/output_routing.h"
#include "interpreter/program_module.h"

namespace py = pybind11;

namespace valdane::interpreter {

namespace {
std::atomic<StatementRunner*> signalTarget{nullptr};
std::atomic<bool> abandonedRunner{false};
}  // namespace

StatementRunner::StatementRunner(ShellInterpreter& interpreter) : interpreter_(interpreter) {
    thread_ = std::thread([this] {
        runLoop();
        threadEnded();
    });
    helper_ = std::thread([this] {
        interruptLoop();
        threadEnded();
    });
}

StatementRunner::~StatementRunner() {
    if (!thread_.joinable()) return;  // finished
    stopThreads();
    thread_.join();
    helper_.join();
}

void StatementRunner::threadEnded() {
    std::lock_guard lock(endMutex_);
    ++endedThreads_;
    threadsEnded_.notify_all();
}

void StatementRunner::stopThreads() {
    StatementRunner* self = this;
    signalTarget.compare_exchange_strong(self, nullptr);
    // The statement that runs gets its KeyboardInterrupt first (the helper raises it before it
    // looks whether the threads are to end).
    interrupt();
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        jobs_.clear();
    }
    wake_.notify_all();
    helperWake_.cancel();
}

bool StatementRunner::finish(std::chrono::milliseconds limit) {
    if (!thread_.joinable()) return true;
    stopThreads();
    bool ended = false;
    {
        std::unique_lock lock(endMutex_);
        ended = threadsEnded_.wait_for(lock, limit, [this] { return endedThreads_ == 2; });
    }
    if (!ended) {
        abandon();
        return false;
    }
    thread_.join();
    helper_.join();
    return true;
}

void StatementRunner::abandon() {
    abandonedRunner = true;
    StatementRunner* self = this;
    signalTarget.compare_exchange_strong(self, nullptr);
    stopping_ = true;
    thread_.detach();
    helper_.detach();
}

bool StatementRunner::anyAbandoned() { return abandonedRunner.load(); }

void StatementRunner::push(std::string line, Done done) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(Job{false, std::move(line), std::move(done)});
        busy_ = true;
    }
    wake_.notify_one();
}

void StatementRunner::runStartupScript(Done done) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(Job{true, {}, std::move(done)});
        busy_ = true;
    }
    wake_.notify_one();
}

bool StatementRunner::interrupt() {
    std::lock_guard lock(mutex_);
    if (!busy_.load()) return false;
    // Ends a wait at once; Python code that runs gets its KeyboardInterrupt from the helper.
    token_.cancel();
    helperWake_.cancel();
    return true;
}

void StatementRunner::onSignal(int) {
    // Async-signal-safe: atomics and eventfd writes only.
    if (StatementRunner* runner = signalTarget.load()) {
        runner->signalled_ = true;
        if (runner->busy_.load()) runner->token_.cancel();
        runner->helperWake_.cancel();
    }
}

void StatementRunner::catchTerminalInterrupt() {
    signalTarget = this;
    struct sigaction action {};
    action.sa_handler = &StatementRunner::onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
}

void StatementRunner::runLoop() {
    WaitCancel::Scope scope(&token_);
    {
        py::gil_scoped_acquire gil;
        pythonThread_ = PyThread_get_thread_ident();
        try {
            installInterruptibleSleep();
        } catch (py::error_already_set&) {
            // time.sleep stays the plain one: an interrupt then ends a sleep when it is over.
        }
    }
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (stopping_) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        runJob(job);
    }
}

void StatementRunner::runJob(Job& job) {
    Result result;
    {
        py::gil_scoped_acquire gil;
        if (token_.take()) {
            // Interrupted before it began: it does not run, and a statement in progress is dropped.
            interpreter_.resetBuffer();
            OutputRouting::instance().write(Stream::Err, "KeyboardInterrupt\n");
        } else {
            inStatement_ = true;
            result.outcome =
                job.startupScript ? interpreter_.runStartupScript() : interpreter_.push(job.line);
            inStatement_ = false;
        }
        // An interrupt that came too late for the statement does not reach the next one.
        PyThreadState_SetAsyncExc(pythonThread_, nullptr);
        token_.reset();
        result.primaryPrompt = interpreter_.primaryPrompt();
        result.continuationPrompt = interpreter_.continuationPrompt();
        if (statusProbe) result.linkStatus = statusProbe();
    }
    {
        // Idle before the news goes out: whoever hears that the work ended finds the runner
        // idle. An interrupt that came after the statement (while the prompts and the status
        // were read) is for no statement: it goes with it, under the lock that interrupt() takes.
        std::lock_guard lock(mutex_);
        token_.reset();
        if (jobs_.empty()) busy_ = false;
    }
    if (job.done && !stopping_) job.done(result);
}

void StatementRunner::interruptLoop() {
    for (;;) {
        pollfd p{helperWake_.fd(), POLLIN, 0};
        if (::poll(&p, 1, -1) < 0) continue;
        helperWake_.take();
        // At the end, only the interrupt of a statement that runs is still raised (below).
        if (stopping_ && !token_.pending()) return;
        const bool fromTerminal = signalled_.exchange(false);
        bool idle = true;
        {
            py::gil_scoped_acquire gil;
            if (inStatement_) {
                idle = false;
                // Python code runs (or a wait is about to see the token): unless a wait took
                // the interrupt already, raise it in the code.
                if (token_.take()) {
                    PyThreadState_SetAsyncExc(pythonThread_, PyExc_KeyboardInterrupt);
                    token_.markPosted();
                }
            }
        }
        if (stopping_) return;
        if (idle && fromTerminal && !busy_.load() && onIdleTerminalInterrupt) onIdleTerminalInterrupt();
    }
}

}  // namespace valdane::interpreter
