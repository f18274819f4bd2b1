/*
 * Keeps recent samples in a fixed-capacity ring guarded by one mutex, thins a time window of them
 * into chart points, and writes samples to a CSV file. chartWindow asks the ring for the samples
 * within a span of the newest one. It copies them when they fit, or else splits them into runs and
 * keeps each run's low and high in the order they came. CsvLog creates its file and writes the
 * header in the constructor, then one row per write. After a failed write it truncates to the last
 * whole row, closes the file and refuses all later writes.
 */
#include "tools/sample_table.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>

#include "base/errors.h"
#include "base/regular_file.h"

namespace valdane {

// A capacity of 0 becomes 1, so the modulo in push never divides by zero.
SampleRing::SampleRing(std::size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {}

void SampleRing::push(Sample sample) {
    std::lock_guard guard(mutex_);
    // total_ counts every push, including samples later overwritten, so it can exceed size().
    ++total_;
    // While filling, samples are appended and next_ stays 0. Once full, the slot at next_ holds
    // the oldest sample, which is overwritten, and next_ then moves on to the new oldest.
    if (slots_.size() < capacity_) {
        slots_.push_back(std::move(sample));
        return;
    }
    slots_[next_] = std::move(sample);
    next_ = (next_ + 1) % capacity_;
}

std::vector<Sample> SampleRing::snapshot() const {
    std::lock_guard guard(mutex_);
    std::vector<Sample> out;
    out.reserve(slots_.size());
    // Reads from the oldest slot on. Example: with capacity 3 and pushes a, b, c, d, the slots are
    // d, b, c with next_ = 1, giving b, c, d.
    for (std::size_t i = 0; i < slots_.size(); ++i) out.push_back(slots_[(next_ + i) % slots_.size()]);
    return out;
}

void SampleRing::visitRecent(std::chrono::system_clock::duration span,
                             const std::function<void(const Sample&, std::size_t, std::size_t)>& visit) const {
    std::lock_guard guard(mutex_);
    const std::size_t size = slots_.size();
    if (size == 0) return;
    // slots_[(oldest + i) % size] is the i-th oldest sample.
    const std::size_t oldest = size < capacity_ ? 0 : next_;
    const auto at = [&](std::size_t i) -> const Sample& { return slots_[(oldest + i) % size]; };
    // The span is measured back from the newest sample's time, not from the current clock.
    const auto since = at(size - 1).time - span;
    std::size_t count = 1;
    while (count < size && at(size - 1 - count).time >= since) ++count;
    // Visits oldest first; `index` runs from 0 within the window and `count` is the window's size.
    for (std::size_t i = 0; i < count; ++i) visit(at(size - count + i), i, count);
}

std::size_t SampleRing::size() const {
    std::lock_guard guard(mutex_);
    return slots_.size();
}

std::uint64_t SampleRing::total() const {
    std::lock_guard guard(mutex_);
    return total_;
}

namespace {

double posixSeconds(std::chrono::system_clock::time_point t) {
    return std::chrono::duration<double>(t.time_since_epoch()).count();
}

// One run of consecutive samples being thinned to two points: the times of its first and last
// sample, each column's lowest and highest value (NaN: none yet) and where they came.
struct ThinnedRun {
    // The times of the run's first and last samples, in POSIX seconds.
    double first = 0, last = 0;
    std::vector<double> low, high;
    std::vector<std::size_t> low_at, high_at;

    explicit ThinnedRun(std::size_t width)
        : low(width, std::nan("")), high(width, std::nan("")), low_at(width), high_at(width) {}

    void add(std::size_t index, std::size_t column, double value) {
        if (std::isnan(value)) return;
        // NaN values are skipped, and on a tie the earlier index stays as the place of the
        // extreme.
        if (std::isnan(low[column]) || value < low[column]) low[column] = value, low_at[column] = index;
        if (std::isnan(high[column]) || value > high[column]) high[column] = value, high_at[column] = index;
    }

    void flushInto(ChartWindow& out) const {
        out.times.push_back(first);
        out.times.push_back(last);
        for (std::size_t c = 0; c < low.size(); ++c) {
            // Emits the two extremes in the order they occurred, so a falling run plots high then
            // low. A column with no values gives two NaNs.
            const bool low_first = low_at[c] <= high_at[c];
            out.values[c].push_back(low_first ? low[c] : high[c]);
            out.values[c].push_back(low_first ? high[c] : low[c]);
        }
    }
};

}  // namespace

ChartWindow chartWindow(const SampleRing& ring, double seconds, const std::vector<std::size_t>& columns,
                        std::size_t points) {
    using namespace std::chrono;
    ChartWindow out;
    out.values.resize(columns.size());
    // At least 4 points, rounded down to even because each run yields two: 7 becomes 6, and 3
    // becomes 4.
    points = std::max<std::size_t>(points, 4) & ~std::size_t{1};
    const std::size_t runs = points / 2;
    const auto valueOf = [](const Sample& s, std::size_t column) {
        return column < s.values.size() && s.values[column] ? *s.values[column] : std::nan("");
    };
    std::optional<ThinnedRun> run;
    std::size_t run_number = 0;
    // At most about 30 years back (a window of inf seconds is the whole ring); NaN: the newest only.
    seconds = seconds > 0 ? std::min(seconds, 1e9) : 0.0;
    const auto span = duration_cast<system_clock::duration>(duration<double>(seconds));
    ring.visitRecent(span, [&](const Sample& s, std::size_t index, std::size_t count) {
        const double time = posixSeconds(s.time);
        // The first visit learns the window's size and reserves for at most `points` entries.
        if (index == 0) {
            out.samples = count;
            const std::size_t kept = std::min(count, points);
            out.times.reserve(kept);
            for (auto& v : out.values) v.reserve(kept);
        }
        // When the whole window fits, samples are copied unthinned.
        if (count <= points) {
            out.times.push_back(time);
            for (std::size_t c = 0; c < columns.size(); ++c) out.values[c].push_back(valueOf(s, columns[c]));
            return;
        }
        // Spreads the samples evenly over the runs. Example: count 10 and runs 3 put indices 0-3
        // in run 0, 4-6 in run 1 and 7-9 in run 2.
        const std::size_t number = index * runs / count;
        if (!run || number != run_number) {
            if (run) run->flushInto(out);
            run.emplace(columns.size());
            run->first = time;
            run_number = number;
        }
        run->last = time;
        for (std::size_t c = 0; c < columns.size(); ++c) run->add(index, c, valueOf(s, columns[c]));
        // The last sample flushes the final run, since no later sample will start a new one.
        if (index + 1 == count) run->flushInto(out);
    });
    return out;
}

std::string isoTimestamp(std::chrono::system_clock::time_point t) {
    using namespace std::chrono;
    const auto ms = duration_cast<milliseconds>(t.time_since_epoch()).count();
    std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    long long millis = ms % 1000;
    // Moves negative remainders into the previous second. Example: -1500 ms first gives -1 s and
    // -500 ms, which becomes -2 s and 500 ms.
    if (millis < 0) {
        millis += 1000;
        --seconds;
    }
    std::tm local{};
    localtime_r(&seconds, &local);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    // tm_gmtoff is seconds east of UTC, turned into minutes here. Example: 19800 s gives 330,
    // printed as "+05:30".
    const long offset = local.tm_gmtoff / 60;
    char text[64];
    std::snprintf(text, sizeof text, "%s.%03lld%c%02ld:%02ld", date, millis, offset < 0 ? '-' : '+', std::labs(offset) / 60,
                  std::labs(offset) % 60);
    return text;
}

std::string numberText(double value) {
    // NaN becomes an empty CSV field.
    if (std::isnan(value)) return "";
    char buf[64];
    // std::to_chars without a format gives the shortest text that reads back as the same double.
    const auto result = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, result.ptr);
}

namespace {

// A field as CSV needs it: quoted when it holds a comma, a quote or a line end.
std::string csvField(const std::string& text) {
    // Quotes inside are doubled, so a"b becomes "a""b"; a field without special characters is
    // returned as is.
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

}  // namespace

std::string CsvLog::headerLine(const std::vector<Column>& columns) {
    std::string line = "time";
    // A unit goes into brackets after the name ("oop [dBm]"), and the name is quoted as a whole
    // when needed.
    for (const Column& c : columns) line += "," + csvField(c.unit.empty() ? c.name : c.name + " [" + c.unit + "]");
    return line + ",status\n";
}

std::string CsvLog::rowLine(const Sample& sample) {
    std::string line = isoTimestamp(sample.time);
    // A missing value leaves an empty field; the row has as many fields as the sample has values.
    for (const auto& v : sample.values) line += "," + (v ? numberText(*v) : std::string());
    return line + "," + csvField(sample.status) + "\n";
}

void CsvLog::checkName(const std::string& path) {
    if (path.empty())
        throw ValueError("csv=\"\" names no file: give the CSV file's name, or leave csv out (None) to keep the "
                         "samples in memory only.");
    // A zero byte would end the name early and name another file.
    if (path.find('\0') != std::string::npos)
        throw ValueError("The CSV file's name holds a zero byte, which no file name can hold: '" +
                         path.substr(0, path.find('\0')) + "\\0...'. Give the name without it.");
}

namespace {
constexpr std::string_view kCsvNote = "; a CSV file must be one";
}  // namespace

CsvLog::CsvLog(const std::string& path, const std::vector<Column>& columns, bool overwrite) : path_(path) {
    checkName(path);
    fd_ = createRegularFile(path, overwrite, kCsvNote, "CSV file exists; pass overwrite=True to replace it");
    try {
        writeAll(headerLine(columns));
    } catch (...) {
        ::close(fd_);
        fd_ = -1;
        // A file made here that could not take even its header is no CSV file of ours.
        if (!overwrite && written_ == 0) ::unlink(path.c_str());
        throw;
    }
}

CsvLog::~CsvLog() {
    if (fd_ >= 0) ::close(fd_);
}

void CsvLog::write(const Sample& sample) { writeAll(rowLine(sample)); }

void CsvLog::writeAll(const std::string& text) {
    // After any failed write fd_ is -1, so every later write throws this EBADF error instead.
    if (fd_ < 0) throw FileError(EBADF, "The CSV file could not be written before; nothing more goes to it", path_);
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
        if (n < 0) {
            // An interrupted write is retried, and a short write loops until the whole text is
            // written.
            if (errno == EINTR) continue;
            const int error = errno;
            // A full disk (or a size limit) took part of the row: the file is cut back to the
            // last whole row, so that whoever reads it finds no cut row at its end.
            const bool trimmed = ::ftruncate(fd_, static_cast<off_t>(written_)) == 0;
            ::close(fd_);
            fd_ = -1;
            throw FileError(error,
                            std::string(std::strerror(error)) +
                                (trimmed ? "; the file ends with the last whole row" : ""),
                            path_);
        }
        done += static_cast<std::size_t>(n);
    }
    // written_ grows only once a whole text is written, so it always marks the end of the last
    // complete row, which is where ftruncate cuts back to.
    written_ += text.size();
}

}  // namespace valdane
