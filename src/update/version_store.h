#pragma once
// The version store: the entries of the `Version` file, one line each, "[NAME] = 'value'".
// Names are kept upper-cased and in file order; unknown entries and repeated names are kept and
// written back; the first entry of a name is the one that is read and changed.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "update/dates.h"

namespace valdane::update {

class VersionStore {
public:
    std::vector<std::string> names;
    std::vector<std::string> values;

    // Replaces the entries with those of `text`. The parts of an entry may stand on several
    // lines. An entry that lacks a part before the next "[" is left out and the reading goes on
    // there; one whose "]", "=" or a quote is missing from the rest of the text ends the reading.
    // Text inside a value is never read as an entry.
    void parse(std::string_view text);
    // The file text: every entry as one line, in order.
    std::string text() const;

    // The value of the first entry named `name`; nullptr when there is none.
    const std::string* find(std::string_view name) const;
    // Changes the first entry named `name`, or appends one.
    void set(std::string_view name, std::string value);

    // Adds LASTCHECK (today plus 35 days) and VERSION when missing, then sets VERSION to the
    // program's version.
    void fillDefaults(const Date& today, std::string_view programVersion);

    // Loading: the entries of the file (a missing or unreadable file counts as empty), then the
    // defaults. Never fails.
    void getValues(const std::filesystem::path& file, const Date& today, std::string_view programVersion);
    // Saving: creates or overwrites the file with text(). Throws std::runtime_error on failure.
    void saveValues(const std::filesystem::path& file) const;
};

// How much of the file is read: its first 10000 characters (UTF-8).
inline constexpr std::size_t VERSION_FILE_CHARACTERS = 10000;

// The first VERSION_FILE_CHARACTERS characters of the file; empty when it is missing or unreadable.
std::string readVersionFile(const std::filesystem::path& file);

}  // namespace valdane::update
