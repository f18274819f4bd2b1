#pragma once
// What a monitor or a sweep keeps of its samples: rows of a time and one value per column, kept
// in memory in a ring of fixed size (a long run stays bounded), and written to a CSV file one
// row at a time.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tools/quantities.h"

namespace valdane {

struct Sample {
    std::chrono::system_clock::time_point time;
    std::vector<std::optional<double>> values;  // one per column; nothing: the read failed
    std::string status;                         // empty when every read succeeded
};

// The last `capacity` samples, oldest first; older ones are dropped. Thread-safe.
class SampleRing {
public:
    explicit SampleRing(std::size_t capacity);
    void push(Sample sample);
    std::vector<Sample> snapshot() const;
    // Calls `visit` with the samples taken in the last `span` before the newest one (that one
    // included), oldest first, each with its index among them and their count. The first of them
    // is found from the newest sample back, so that the cost is that of the window, not of the
    // ring. The ring's lock is held meanwhile (a push waits): `visit` must be quick and must not
    // wait for anything.
    void visitRecent(std::chrono::system_clock::duration span,
                     const std::function<void(const Sample&, std::size_t index, std::size_t count)>& visit) const;
    std::size_t capacity() const { return capacity_; }
    std::size_t size() const;
    // Every sample pushed since the ring was made, dropped ones included.
    std::uint64_t total() const;

private:
    mutable std::mutex mutex_;
    std::size_t capacity_;
    std::vector<Sample> slots_;
    std::size_t next_ = 0;  // where the next sample goes once the ring is full
    std::uint64_t total_ = 0;
};

// What a chart shows of a ring: the samples of the last `seconds` before the newest one, as times
// (POSIX seconds) and the values of the chosen columns (NaN for an empty cell), oldest first.
// When there are more than `points` of them they are thinned to `points` (at least 4): runs of
// consecutive samples give two points each, at the times of the run's first and last sample,
// with each column's lowest and highest value of the run in the order they came, so that no
// spike and no flag that was set for one sample is lost at the chart's resolution.
struct ChartWindow {
    std::vector<double> times;
    std::vector<std::vector<double>> values;  // one per chosen column
    std::size_t samples = 0;                  // samples in the window before thinning
};
ChartWindow chartWindow(const SampleRing& ring, double seconds, const std::vector<std::size_t>& columns,
                        std::size_t points);

// "2026-12-17T13:05:50.123+01:00": local time with milliseconds and the offset from UTC.
std::string isoTimestamp(std::chrono::system_clock::time_point t);
// The shortest text that reads back as the same number ("12.34", "-2", "193.1").
std::string numberText(double value);

// A CSV file of samples: a header naming each column with its unit ("oop [dBm]"), then one row
// per sample, each written to the file at once (a killed process loses at most the row being
// written). Only a regular file is written.
class CsvLog {
public:
    // ValueError for a name that names no file: an empty one, or one that holds a zero byte.
    static void checkName(const std::string& path);

    // Creates the file. An existing file is kept and FileError (EEXIST) raised unless `overwrite`.
    // A FIFO, a device, a folder is refused with FileError without waiting for anything ("Not a
    // regular file (a FIFO)..."); other failures to create it raise FileError with the reason; a
    // bad name, ValueError (checkName). The header is written at once.
    CsvLog(const std::string& path, const std::vector<Column>& columns, bool overwrite);
    ~CsvLog();
    CsvLog(const CsvLog&) = delete;
    CsvLog& operator=(const CsvLog&) = delete;

    // FileError when the row cannot be written (disk full, say): the file is cut back to its last
    // whole row and closed, and every later write fails the same way.
    void write(const Sample& sample);
    const std::string& path() const { return path_; }

    static std::string headerLine(const std::vector<Column>& columns);
    static std::string rowLine(const Sample& sample);

private:
    void writeAll(const std::string& text);

    std::string path_;
    int fd_ = -1;
    std::size_t written_ = 0;  // bytes of the header and the whole rows in the file
};

}  // namespace valdane
