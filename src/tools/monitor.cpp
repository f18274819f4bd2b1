/*
 * Samples quantities on a thread of its own and keeps a process-wide registry of monitors for
 * status displays. The constructor checks the options, learns each quantity's column count on the
 * module, makes the CSV file, registers the monitor and starts run(), which calls sample() once
 * per period. sample() takes the link lock through takeLink for each quantity and releases it
 * before the next. State and status text sit under mutex_, and stopping_ ends the loop; stop()
 * sets it, and so does end() from the thread itself.
 */
#include "tools/monitor.h"

#include <algorithm>
#include <cmath>

#include "base/errors.h"
#include "base/wait_cancel.h"
#include "commands/command_table.h"

namespace valdane {

namespace {

std::mutex registry_mutex;
std::vector<const Monitor*>& registry() {
    // Holds raw pointers: a monitor's destructor removes itself under registry_mutex, so a summary
    // taken under that lock never reads a destroyed monitor.
    static std::vector<const Monitor*> monitors;
    return monitors;
}
std::uint64_t newest_id = 0;  // under registry_mutex

MonitorSummary summaryOf(const Monitor& m) {
    return {.quantities = m.quantities(), .status = m.statusText(), .samples = m.samples(), .id = m.id(),
            .state = m.state()};
}

}  // namespace

std::vector<MonitorSummary> runningMonitors() {
    std::lock_guard guard(registry_mutex);
    std::vector<MonitorSummary> out;
    for (const Monitor* m : registry())
        if (m->state() != Monitor::State::Stopped) out.push_back(summaryOf(*m));
    return out;
}

std::optional<MonitorSummary> findMonitor(std::uint64_t id) {
    std::lock_guard guard(registry_mutex);
    for (const Monitor* m : registry())
        if (m->id() == id) return summaryOf(*m);
    return std::nullopt;
}

std::uint64_t newestMonitorId() {
    std::lock_guard guard(registry_mutex);
    return newest_id;
}

Monitor::Monitor(std::shared_ptr<CommandContext> it, MonitorOptions options, OutputSink print)
    : it_(std::move(it)), options_(std::move(options)), print_(std::move(print)), ring_(options_.history) {
    // isfinite rejects NaN and infinity, which the comparison with 0 alone would let through.
    if (!std::isfinite(options_.period) || options_.period < 0)
        throw ValueError("period must be 0 or more seconds.");
    if (options_.history == 0) throw ValueError("history must keep at least one sample.");
    quantities_ = quantitiesNamed(options_.quantities);
    if (options_.csv_path) CsvLog::checkName(*options_.csv_path);
    if (!it_->isOpen())
        throw UsageError("No serial port is open. Connect first, for example it.connect(1), then start the monitor.");
    for (const Quantity* q : quantities_) {
        // The number of columns of a list is the module's.
        std::vector<Column> own = columnsOnModule(*it_, *q, "start the monitor");
        // Widths 1 and 3, for example, give four columns; sample() fills a failed read with its
        // quantity's width of empty values.
        widths_.push_back(own.size());
        columns_.insert(columns_.end(), own.begin(), own.end());
    }
    if (options_.csv_path) csv_ = std::make_unique<CsvLog>(*options_.csv_path, columns_, options_.overwrite);
    {
        std::lock_guard guard(registry_mutex);
        id_ = ++newest_id;
        registry().push_back(this);
    }
    thread_ = std::thread([this] { run(); });
}

Monitor::~Monitor() {
    stop();
    std::lock_guard guard(registry_mutex);
    auto& all = registry();
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

void Monitor::stop() {
    stopping_.store(true);
    {
        std::lock_guard guard(mutex_);
        // Notified under mutex_, the mutex the run loop waits with, so a wait that has just
        // checked stopping_ cannot miss this.
        wake_.notify_all();
    }
    it_->linkLock().wake();
    // The thread cannot join itself: a stop() called from the monitor's own thread only flags it.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
    setStatus(State::Stopped, {});
}

Monitor::State Monitor::state() const {
    std::lock_guard guard(mutex_);
    return state_;
}

std::string Monitor::statusText() const {
    std::lock_guard guard(mutex_);
    return status_;
}

void Monitor::setStatus(State state, std::string text) {
    std::lock_guard guard(mutex_);
    // A stop keeps the reason it was given first.
    if (state_ == State::Stopped) return;
    state_ = state;
    if (state == State::Stopped && text.empty()) text = "stopped";
    status_ = std::move(text);
}

void Monitor::say(const std::string& line) {
    if (print_) print_(line + "\n");
}

void Monitor::end(const std::string& why, const std::string& line) {
    stopping_.store(true);
    // The line goes out before the state turns to stopped: once stopped, the thread prints
    // nothing more, and whoever sees it stopped may wait for the thread while holding the GIL.
    say(line);
    setStatus(State::Stopped, why);
}

void Monitor::run() {
    using Clock = std::chrono::steady_clock;
    const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options_.period));
    while (!stopping_.load()) {
        const auto start = Clock::now();
        sample();
        if (stopping_.load() || period == Clock::duration::zero()) continue;
        std::unique_lock guard(mutex_);
        // Measured from the sample's start: with a 1 s period and a 300 ms sample it waits 700 ms,
        // and a sample longer than the period is followed at once.
        wake_.wait_until(guard, start + period, [this] { return stopping_.load(); });
    }
}

bool Monitor::takeLink() {
    FairLinkLock& lock = it_->linkLock();
    for (;;) {
        const bool paused = state() == State::Paused;
        // While running, the attempt gives up when another operation holds the link busy. Once
        // paused, busy no longer counts, so the next pass waits for the lock itself and the pause
        // line is printed once.
        if (lock.lockUnless([&] { return stopping_.load() || (!paused && it_->busy()); })) return true;
        if (stopping_.load()) return false;
        std::string what = it_->busyWith();
        what = what.empty() ? "a long operation" : "the " + what;
        setStatus(State::Paused, "paused: " + what + " holds the link");
        say("Monitor paused: " + what + " holds the link; sampling resumes when it ends.");
    }
}

void Monitor::sample() {
    Sample s;
    s.time = std::chrono::system_clock::now();
    s.values.reserve(columns_.size());
    for (std::size_t i = 0; i < quantities_.size(); ++i) {
        if (!takeLink()) return;
        const bool resumed = state() == State::Paused;
        // takeLink returned with the lock held; adopting it makes every return path below release
        // it.
        std::unique_lock hold(it_->linkLock(), std::adopt_lock);
        if (resumed) setStatus(State::Running, "running");
        if (!it_->isOpen()) {
            hold.unlock();
            end("stopped: the link was closed", "Monitor stopped: the link was closed (disconnect).");
            return;
        }
        const std::uint64_t before = it_->linkLock().exchanges();
        QuantityReading reading;
        try {
            reading = readQuantity(*it_, *quantities_[i], widths_[i]);
        } catch (const SerialError& e) {
            // The lock is let go before end() prints, so no line goes out while the link is held.
            hold.unlock();
            end("stopped: the link failed", std::string("Monitor stopped: the link failed: ") + e.what());
            return;
        } catch (const std::exception& e) {
            // A reply that cannot be read: this read fails, the next may succeed.
            reading.values.assign(widths_[i], std::nullopt);
            reading.error = quantities_[i]->name + std::string(": ") + e.what();
        } catch (const WaitCancelled&) {
            reading.values.assign(widths_[i], std::nullopt);
            reading.error = quantities_[i]->name + std::string(": interrupted");
        }
        // The lock's exchange counter before and after the read gives the exchanges this read
        // made.
        exchanges_.fetch_add(it_->linkLock().exchanges() - before);
        // Read while the lock is still held, as this read left the link.
        const bool closed = !it_->isOpen();
        hold.unlock();
        if (resumed) say("Monitor resumed.");
        if (closed) {
            end("stopped: the link was closed", "Monitor stopped: the link was closed (disconnect).");
            return;
        }
        s.values.insert(s.values.end(), reading.values.begin(), reading.values.end());
        if (!reading.error.empty()) s.status += (s.status.empty() ? "" : "; ") + reading.error;
    }
    if (csv_) {
        try {
            csv_->write(s);
        } catch (const std::exception& e) {
            // The sample that the file refused is still kept in the ring.
            ring_.push(std::move(s));
            end("stopped: the CSV file could not be written",
                std::string("Monitor stopped: the CSV file could not be written: ") + e.what() +
                    ". The last sample is kept in memory only.");
            return;
        }
    }
    ring_.push(std::move(s));
}

}  // namespace valdane
