#include "update/version_store.h"

#include <fstream>
#include <stdexcept>

namespace valdane::update {
namespace {

std::string upperCase(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return upper;
}

// The first `characters` characters of UTF-8 text: a byte that does not continue a character
// starts one.
std::string_view firstCharacters(std::string_view text, std::size_t characters) {
    std::size_t started = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && started++ == characters) {
            return text.substr(0, i);
        }
    }
    return text;
}

// A name without the blanks and line ends around it: "[\nLASTCHECK\n]" names LASTCHECK.
std::string_view trimmed(std::string_view name) {
    constexpr std::string_view space = " \t\r\n";
    const std::size_t first = name.find_first_not_of(space);
    if (first == std::string_view::npos) return {};
    return name.substr(first, name.find_last_not_of(space) - first + 1);
}

// Where a line of `value` (other than its first) starts with "[" after blanks: there an entry
// starts, and the value lacks its closing quote. npos when no line does.
std::size_t entryStartInside(std::string_view value) {
    for (std::size_t end = value.find_first_of("\r\n"); end != std::string_view::npos;
         end = value.find_first_of("\r\n", end + 1)) {
        const std::size_t first = value.find_first_not_of(" \t\r\n", end);
        if (first != std::string_view::npos && value[first] == '[') return first;
    }
    return std::string_view::npos;
}

}  // namespace

void VersionStore::parse(std::string_view text) {
    names.clear();
    values.clear();
    constexpr auto npos = std::string_view::npos;
    std::size_t scan = 0;
    for (std::size_t open; (open = text.find('[', scan)) != npos;) {
        // The parts of an entry may stand on several lines (a hand-edited file): "[", the name,
        // "]", "=", the value between single quotes. A "[" before the entry's "]" or before its
        // opening quote, or a line of the value that starts with "[", means that the entry lacks
        // a part: that entry goes, and the reading goes on at that "[". An entry whose "]", "="
        // or a quote is missing from the rest of the text ends the reading.
        const std::size_t nameStart = open + 1;
        const std::size_t close = text.find(']', nameStart);
        if (close == npos) return;
        if (const std::size_t inner = text.find('[', nameStart); inner < close) {
            scan = inner;
            continue;
        }
        const std::size_t equals = text.find('=', nameStart);
        const std::size_t quote = equals == npos ? npos : text.find('\'', equals + 1);
        if (quote == npos) return;
        if (const std::size_t next = text.find('[', close + 1); next < quote) {
            scan = next;
            continue;
        }
        const std::size_t valueStart = quote + 1;
        const std::size_t valueEnd = text.find('\'', valueStart);
        if (valueEnd == npos) return;
        if (const std::size_t next = entryStartInside(text.substr(valueStart, valueEnd - valueStart)); next != npos) {
            scan = valueStart + next;
            continue;
        }
        names.push_back(upperCase(trimmed(text.substr(nameStart, close - nameStart))));
        values.emplace_back(text.substr(valueStart, valueEnd - valueStart));
        // On after the value, so that a "[" inside a value does not start an entry.
        scan = valueEnd + 1;
    }
}

std::string VersionStore::text() const {
    std::string out;
    for (std::size_t i = 0; i < names.size() && i < values.size(); ++i) {
        out += "[" + names[i] + "] = '" + values[i] + "'\n";
    }
    return out;
}

const std::string* VersionStore::find(std::string_view name) const {
    for (std::size_t i = 0; i < names.size() && i < values.size(); ++i) {
        if (names[i] == name) return &values[i];
    }
    return nullptr;
}

void VersionStore::set(std::string_view name, std::string value) {
    for (std::size_t i = 0; i < names.size() && i < values.size(); ++i) {
        if (names[i] == name) {
            values[i] = std::move(value);
            return;
        }
    }
    names.emplace_back(name);
    values.push_back(std::move(value));
}

void VersionStore::fillDefaults(const Date& today, std::string_view programVersion) {
    if (!find("LASTCHECK")) set("LASTCHECK", formatDate(addDays(today, 35)));
    set("VERSION", std::string(programVersion));
}

void VersionStore::getValues(const std::filesystem::path& file, const Date& today,
                             std::string_view programVersion) {
    parse(readVersionFile(file));
    fillDefaults(today, programVersion);
}

void VersionStore::saveValues(const std::filesystem::path& file) const {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    const std::string content = text();
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    out.close();
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

std::string readVersionFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    // A character takes at most four bytes.
    std::string bytes(VERSION_FILE_CHARACTERS * 4 + 1, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (in.bad()) return {};
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return std::string(firstCharacters(bytes, VERSION_FILE_CHARACTERS));
}

}  // namespace valdane::update
