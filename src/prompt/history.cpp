/*
 * Keeps the prompt's history of statements, in memory and in a file, and lets the prompt step
 * through it by prefix. In the file, each later line of a multi-line statement starts with
 * kContinuation. load joins such lines back together, add writes a new statement's first line, and
 * extend appends a line to the last statement. While the program runs the file is only appended
 * to; load rewrites it through compact once it holds more than twice the limit. older and newer
 * share cursor_, draft_ and shown_, and resetBrowsing ends a browse.
 */
#include "prompt/history.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <system_error>

namespace valdane::prompt {

namespace {

bool isBlank(const std::string& line) {
    // An empty line counts as blank too, since find_first_not_of then returns npos.
    return line.find_first_not_of(" \t\r") == std::string::npos;
}

// A statement of several lines grows line by line; once it is finished, an entry that repeats
// the one before it (the same statement typed again) is kept once.
void dropRepeatedLast(std::vector<std::string>& entries) {
    // Only the last two entries are compared, so a repeat further back is kept.
    const std::size_t n = entries.size();
    if (n >= 2 && entries[n - 1] == entries[n - 2]) entries.pop_back();
}

std::string describe(const std::string& what, const std::filesystem::path& file) {
    // errno is read when this runs, so describe must be called right after the stream operation
    // that failed.
    return "History " + what + " " + file.string() + ": " + std::strerror(errno);
}

}  // namespace

History::History(std::filesystem::path file, std::size_t limit)
    : file_(std::move(file)), limit_(limit == 0 ? 1 : limit) {}

std::filesystem::path History::defaultFile() {
    std::filesystem::path base;
    // XDG_CONFIG_HOME is used only when it is an absolute path. Otherwise HOME is used, and with
    // neither the path is empty, which turns every file step in load and append into a no-op.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') {
        base = xdg;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        base = std::filesystem::path(home) / ".config";
    } else {
        return {};
    }
    return base / "valdane-cli" / "history";
}

std::string History::load() {
    entries_.clear();
    resetBrowsing();
    if (file_.empty()) return {};
    std::error_code missing;
    // A missing file is not an error; an error while checking is treated as missing too.
    if (!std::filesystem::exists(file_, missing)) return {};
    std::ifstream in(file_, std::ios::binary);
    if (!in) return describe("cannot be read from", file_);
    std::vector<std::string> read;
    std::string line;
    while (std::getline(in, line)) {
        // Drops the carriage return of a CRLF line.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const bool continues = !line.empty() && line.front() == kContinuation;
        if (continues) line.erase(0, 1);
        if (isBlank(line)) continue;
        // A continuation line with no entry before it starts a new entry.
        if (continues && !read.empty()) {
            read.back() += "\n" + line;
        } else {
            // The entry before is complete now, so a statement that repeats the one before it is
            // merged here. For "for i in r:", "\tpass" typed twice and then "y", reading "y" turns
            // [A, A] into [A] before "y" is added.
            dropRepeatedLast(read);
            read.push_back(line);
        }
    }
    dropRepeatedLast(read);
    // Only the newest entries are kept: with 250 read and a limit of 100, the last 100 remain.
    const std::size_t keep = std::min(read.size(), limit_);
    entries_.assign(read.end() - static_cast<std::ptrdiff_t>(keep), read.end());
    resetBrowsing();
    // The file only grows while the program runs; shorten it now and then.
    if (read.size() > 2 * limit_) return compact();
    return {};
}

std::string History::compact() {
    // The entries are written to a side file and renamed over the history, so file_ is replaced
    // only once the whole text has been written.
    std::filesystem::path temp = file_;
    temp += ".new";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        for (const std::string& entry : entries_) {
            std::string::size_type start = 0;
            // Each newline inside an entry is written as a newline plus kContinuation, which is
            // what load joins back.
            for (std::string::size_type end; (end = entry.find('\n', start)) != std::string::npos; start = end + 1) {
                out << entry.substr(start, end - start) << '\n' << kContinuation;
            }
            out << entry.substr(start) << '\n';
        }
        out.flush();
        if (!out) {
            std::error_code ignored;
            std::filesystem::remove(temp, ignored);
            return describe("cannot be written to", temp);
        }
    }
    std::error_code error;
    std::filesystem::rename(temp, file_, error);
    if (error) return "History cannot be written to " + file_.string() + ": " + error.message();
    return {};
}

std::string History::add(const std::string& line) {
    resetBrowsing();
    // Text with a carriage return or line feed would break the one-line-per-row file format, so it
    // is ignored. An empty return means nothing to report.
    if (isBlank(line) || line.find_first_of("\r\n") != std::string::npos) return {};
    // First, a repeat that extend may have grown into is merged; then an exact repeat of the last
    // entry is neither kept nor written.
    dropRepeatedLast(entries_);
    if (!entries_.empty() && entries_.back() == line) return {};
    entries_.push_back(line);
    // add grows the list by one at most, so removing a single oldest entry keeps it within the
    // limit.
    if (entries_.size() > limit_) entries_.erase(entries_.begin());
    resetBrowsing();
    // The file gets every added line even when memory drops old ones; load shortens the file
    // later.
    return append(line);
}

std::string History::extend(const std::string& line) {
    if (entries_.empty()) return add(line);
    resetBrowsing();
    if (isBlank(line) || line.find_first_of("\r\n") != std::string::npos) return {};
    entries_.back() += "\n" + line;
    // The marker in front makes load join this line to the statement before it.
    return append(std::string(1, kContinuation) + line);
}

std::string History::append(const std::string& text) {
    if (file_.empty()) return {};
    std::error_code error;
    std::filesystem::create_directories(file_.parent_path(), error);
    if (error) return "History cannot be written to " + file_.string() + ": " + error.message();
    std::ofstream out(file_, std::ios::binary | std::ios::app);
    out << text << '\n';
    out.flush();
    if (!out) return describe("cannot be written to", file_);
    return {};
}

std::optional<std::string> History::older(const std::string& current) {
    if (browsing() && current != shown_) resetBrowsing();
    if (!browsing()) draft_ = current;
    // The search walks back from cursor_. "i-- > 0" stops at index 0 without wrapping, and entries
    // equal to the current text are skipped so each step shows something new. With ["print(1)",
    // "x=2", "print(3)"] and "pr" typed, it gives print(3), then print(1), then nullopt.
    for (std::size_t i = cursor_; i-- > 0;) {
        const std::string& entry = entries_[i];
        if (entry.starts_with(draft_) && entry != current) {
            cursor_ = i;
            shown_ = entry;
            return entry;
        }
    }
    // On nullopt the browse state stays as it was, so the shown entry stays and a repeated request
    // finds nothing either.
    return std::nullopt;
}

std::optional<std::string> History::newer(const std::string& current) {
    if (!browsing()) return std::nullopt;
    // The shown entry was edited, so browsing ends and the edited text stays.
    if (current != shown_) {
        resetBrowsing();
        return std::nullopt;
    }
    for (std::size_t i = cursor_ + 1; i < entries_.size(); ++i) {
        const std::string& entry = entries_[i];
        if (entry.starts_with(draft_) && entry != current) {
            cursor_ = i;
            shown_ = entry;
            return entry;
        }
    }
    // Past the newest match, the text typed before browsing comes back. It is copied first because
    // resetBrowsing clears draft_.
    std::string draft = draft_;
    resetBrowsing();
    return draft;
}

void History::resetBrowsing() {
    // cursor_ is set one past the newest entry, so the next older search starts from the newest.
    cursor_ = entries_.size();
    draft_.clear();
    shown_.clear();
}

}  // namespace valdane::prompt
