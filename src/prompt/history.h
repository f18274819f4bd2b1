#pragma once
// The console's input history: the statements typed at the prompt, kept in a file in the user's
// config folder so that they survive the program, and browsed with Up and Down. A statement of
// several lines is one entry. In the file, an entry's first line is written as typed and each
// further line follows on a line of its own that starts with kContinuation, a control character
// that typed code does not hold; files of single lines read as before.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace valdane::prompt {

class History {
public:
    static constexpr char kContinuation = '\x1e';

    // `file` may be empty: the history then lives only as long as the object.
    explicit History(std::filesystem::path file, std::size_t limit = 1000);

    // $XDG_CONFIG_HOME/valdane-cli/history, or ~/.config/valdane-cli/history; empty when
    // neither variable is set.
    static std::filesystem::path defaultFile();

    // Reads the file. Returns an error text, or an empty text when all went well (a missing
    // file is not an error).
    std::string load();

    // Records a line that was run at the primary prompt: a new entry. Blank lines and a repeat
    // of the newest entry are skipped. The line is appended to the file at once, so that a crash
    // loses nothing. Returns an error text, or an empty text.
    std::string add(const std::string& line);

    // Records a line that was run at the continuation prompt: it joins the newest entry, the
    // statement being typed. Blank lines are skipped. Returns an error text, or an empty text.
    std::string extend(const std::string& line);

    // Up: the next older entry that starts with what was typed before browsing began.
    // `current` is the text now in the input; when it differs from what browsing last showed,
    // browsing starts afresh from it. Returns nothing when there is no older match.
    std::optional<std::string> older(const std::string& current);

    // Down: the next newer match, or the text typed before browsing once the newest is passed.
    // Returns nothing when not browsing.
    std::optional<std::string> newer(const std::string& current);

    // Ends browsing (after a line was run or the input was cleared).
    void resetBrowsing();

    const std::vector<std::string>& entries() const { return entries_; }
    const std::filesystem::path& file() const { return file_; }

private:
    bool browsing() const { return cursor_ < entries_.size(); }
    std::string compact();
    std::string append(const std::string& text);

    std::filesystem::path file_;
    std::size_t limit_;
    std::vector<std::string> entries_;
    std::size_t cursor_ = 0;  // entries_.size() when not browsing
    std::string draft_;       // the text typed before browsing began; also the search prefix
    std::string shown_;       // the text browsing last put into the input
};

}  // namespace valdane::prompt
