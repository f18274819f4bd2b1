#pragma once
// A monitor: samples named quantities of the module on a thread of its own, keeps the last
// samples in a ring and writes every sample to a CSV file when asked.
//
// Sharing the link: each quantity read takes the link lock for itself (one exchange for a
// register quantity, the three frequency reads of lf, the whole extended-address sequence of a
// list) and lets it go before the next; the lock is fair, so a command of another thread that
// asks for the link waits at most for the read in progress. While a long operation holds the link
// (an upgrade) the monitor pauses and says so; when the link is closed it stops and says so.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tools/quantities.h"
#include "tools/sample_table.h"

namespace valdane {

struct MonitorOptions {
    std::vector<std::string> quantities;
    double period = 1.0;                 // seconds from the start of one sample to the next; 0: back to back
    std::optional<std::string> csv_path;  // nothing: no file (an empty name is an error)
    bool overwrite = false;              // replace an existing CSV file
    std::size_t history = kDefaultHistory;  // samples kept in memory
    static constexpr std::size_t kDefaultHistory = 100000;
};

class Monitor {
public:
    enum class State { Running, Paused, Stopped };

    // Checks the quantities (ValueError naming the known ones) and the CSV file's name (ValueError),
    // reads each list quantity once to learn its length (UsageError when the link is closed),
    // creates the CSV file (FileError) and starts sampling. Printed lines (pause, resume, stop) go to `print`, without the link lock.
    Monitor(std::shared_ptr<CommandContext> it, MonitorOptions options, OutputSink print);
    ~Monitor();
    Monitor(const Monitor&) = delete;
    Monitor& operator=(const Monitor&) = delete;

    // Ends sampling after the read in progress and waits for the thread. Idempotent.
    void stop();

    State state() const;
    // "running", "paused: an upgrade holds the link", "stopped", "stopped: the link was closed", ...
    std::string statusText() const;
    const std::vector<Column>& columns() const { return columns_; }
    const std::vector<std::string>& quantities() const { return options_.quantities; }
    double period() const { return options_.period; }
    std::vector<Sample> history() const { return ring_.snapshot(); }
    // The samples of the last `seconds` before the newest one, for a chart (see chartWindow).
    ChartWindow chart(double seconds, const std::vector<std::size_t>& columns, std::size_t points) const {
        return chartWindow(ring_, seconds, columns, points);
    }
    std::size_t historySize() const { return ring_.capacity(); }
    // Samples taken since the start (more than the ring keeps on a long run).
    std::uint64_t samples() const { return ring_.total(); }
    // Exchanges the monitor made on the link.
    std::uint64_t exchanges() const { return exchanges_.load(); }
    // Tells the monitors of the process apart: 1 for the first started, then on by one.
    std::uint64_t id() const { return id_; }
    const std::shared_ptr<CommandContext>& link() const { return it_; }

private:
    void run();
    void sample();
    // Takes the link lock for one read; false when the monitor is to stop.
    bool takeLink();
    void setStatus(State state, std::string text);
    void say(const std::string& line);
    void end(const std::string& why, const std::string& line);

    std::shared_ptr<CommandContext> it_;
    MonitorOptions options_;
    OutputSink print_;
    std::vector<const Quantity*> quantities_;
    std::vector<std::size_t> widths_;  // columns of each quantity
    std::vector<Column> columns_;
    SampleRing ring_;
    std::unique_ptr<CsvLog> csv_;

    mutable std::mutex mutex_;  // state, status text, the stop request
    std::condition_variable wake_;
    State state_ = State::Running;
    std::string status_ = "running";
    std::atomic<bool> stopping_{false};
    std::atomic<std::uint64_t> exchanges_{0};
    std::uint64_t id_ = 0;
    std::thread thread_;
};

// The monitors that are running, for status displays that do not go through Python (the
// console's status bar): how many run and a line about each. Thread-safe; never waits for the link.
struct MonitorSummary {
    std::vector<std::string> quantities;
    std::string status;
    std::uint64_t samples = 0;
    std::uint64_t id = 0;  // Monitor::id()
    Monitor::State state = Monitor::State::Running;
};
std::vector<MonitorSummary> runningMonitors();
// Monitor `id`, running or stopped (with the reason in its status), as long as it exists;
// nothing once it has gone. Thread-safe; never waits for the link.
std::optional<MonitorSummary> findMonitor(std::uint64_t id);
// The id of the newest monitor started so far (0 before the first).
std::uint64_t newestMonitorId();

}  // namespace valdane
