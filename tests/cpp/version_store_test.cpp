// The `Version` file: loading with its defaults, writing back, and files that are not well formed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "temp_folder.h"
#include "update/version_store.h"

namespace valdane::update {
namespace {

using testing::TempFolder;

const Date MARCH_10{2026, 3, 10};

std::string loadAndSave(const TempFolder& folder) {
    VersionStore store;
    store.getValues(folder / "Version", MARCH_10, "3.2.15");
    store.saveValues(folder / "Version");
    return folder.read("Version");
}

TEST(VersionStore, LoadFillsDefaultsAndKeepsOtherEntriesInPlace) {
    const struct {
        const char* file;  // nullptr: no file
        const char* writtenBack;
    } cases[] = {
        {nullptr, "[LASTCHECK] = '14-Apr-2026'\n[VERSION] = '3.2.15'\n"},
        {"", "[LASTCHECK] = '14-Apr-2026'\n[VERSION] = '3.2.15'\n"},
        // Names are upper-cased; an unknown entry stays where it was; VERSION is appended.
        {"[lastcheck] = '01-Jan-2020'\n[Owner] = 'lab 3'\n",
         "[LASTCHECK] = '01-Jan-2020'\n[OWNER] = 'lab 3'\n[VERSION] = '3.2.15'\n"},
        // VERSION always holds the program's version; LASTCHECK is appended after it.
        {"[VERSION] = '1.0.0'\n", "[VERSION] = '3.2.15'\n[LASTCHECK] = '14-Apr-2026'\n"},
        // A repeated name: the first entry is the one changed, all are written back.
        {"[VERSION] = '1.0.0'\n[version] = '2.0.0'\n[LASTCHECK] = 'x'\n[LASTCHECK] = 'y'\n",
         "[VERSION] = '3.2.15'\n[VERSION] = '2.0.0'\n[LASTCHECK] = 'x'\n[LASTCHECK] = 'y'\n"},
        // Text between entries, other line ends and spacing are not kept; values are, as they
        // are, and a "[" inside a value starts no entry.
        {"note\r\n[A]='x = [y]'\r\n  [B]   =   'caf\xc3\xa9 \xff'",
         "[A] = 'x = [y]'\n[B] = 'caf\xc3\xa9 \xff'\n[LASTCHECK] = '14-Apr-2026'\n[VERSION] = '3.2.15'\n"},
    };
    for (const auto& c : cases) {
        TempFolder folder;
        if (c.file) folder.write("Version", c.file);
        EXPECT_EQ(loadAndSave(folder), c.writtenBack) << (c.file ? c.file : "(no file)");
    }
}

// A hand-edited file: an entry's parts may stand on several lines, and nothing of such an
// entry, nor of those after it, is lost; LASTCHECK survives being written back. Blanks and line
// ends around a name are not part of it.
TEST(VersionStore, EntriesSpreadOverLinesAreReadWhole) {
    TempFolder folder;
    folder.write("Version", "[Owner]\n  = 'lab 3'\n[\nLASTCHECK\n]\n=\n'01-Jan-2020'\n[Note] =\n'two\r\nlines'\n"
                            "[VERSION] = '1.0.0'\n");
    EXPECT_EQ(loadAndSave(folder),
              "[OWNER] = 'lab 3'\n[LASTCHECK] = '01-Jan-2020'\n[NOTE] = 'two\r\nlines'\n[VERSION] = '3.2.15'\n");
    folder.write("Version", "[Owner] = 'lab 3\n'\n[LASTCHECK]\n= '01-Jan-2020'\n");
    EXPECT_EQ(loadAndSave(folder), "[OWNER] = 'lab 3\n'\n[LASTCHECK] = '01-Jan-2020'\n[VERSION] = '3.2.15'\n");
}

// An entry that lacks a part before the next entry begins is left out, and the next one is read;
// one that lacks a part for the rest of the text ends the reading.
TEST(VersionStore, EntryWithoutItsMarksIsLeftOut) {
    const struct {
        const char* text;
        std::vector<std::string> names;
    } cases[] = {
        {"[A] = 'x'\n[B = 'y'\n[C] = 'z'\n", {"A", "C"}},   // no "]"
        {"[A] = 'x'\n[B] 'y'\n[C] = 'z'\n", {"A", "C"}},    // no "="
        {"[A] = 'x'\n[B] = y'\n[C] = 'z'\n", {"A", "C"}},   // no opening quote
        {"[A] = 'x'\n[B] = 'y\n [C] = 'z'\n", {"A", "C"}},  // no closing quote
        {"[A] = 'x'\n[B] = y\n[C] = 'z'\n", {"A", "C"}},    // no quotes
        {"[A] = 'x'\n[B] = 'y", {"A"}},                      // closing quote missing at the end
        {"[A] = 'x'\n[B] = \n", {"A"}},
        {"[A] = 'x'\n[", {"A"}},
        {"[A] = 'x'\n[B] = 'y'", {"A", "B"}},                // the last line may lack its line end
    };
    for (const auto& c : cases) {
        VersionStore store;
        store.parse(c.text);
        EXPECT_EQ(store.names, c.names) << c.text;
        EXPECT_EQ(store.values.size(), c.names.size()) << c.text;
    }
}

TEST(VersionStore, ReadsOnlyTheFirst10000Characters) {
    TempFolder folder;
    // 9979 characters in 19949 bytes, then an entry whose closing quote is the 10000th character.
    std::string wide;
    for (int i = 0; i < 9970; ++i) wide += "\xc3\xa9";
    const std::string head = "[F] = '" + wide + "'\n";
    folder.write("Version", head + "[A] = 'abcdefghijklm'\n[B] = 'c'\n");
    VersionStore store;
    store.parse(readVersionFile(folder / "Version"));
    ASSERT_EQ(store.names, (std::vector<std::string>{"F", "A"}));
    EXPECT_EQ(store.values[0], wide);

    // One character more in front, and A's closing quote is left out.
    folder.write("Version", "x" + head + "[A] = 'abcdefghijklm'\n");
    store.parse(readVersionFile(folder / "Version"));
    EXPECT_EQ(store.names, (std::vector<std::string>{"F"}));
}

TEST(VersionStore, UnreadableOrUnwritableFile) {
    TempFolder folder;
    // A folder named Version cannot be read as a file: the defaults are used.
    std::filesystem::create_directory(folder / "Version");
    VersionStore store;
    store.getValues(folder / "Version", MARCH_10, "3.2.15");
    EXPECT_EQ(store.text(), "[LASTCHECK] = '14-Apr-2026'\n[VERSION] = '3.2.15'\n");
    EXPECT_THROW(store.saveValues(folder / "Version"), std::runtime_error);
    EXPECT_THROW(store.saveValues(folder / "missing" / "Version"), std::runtime_error);
}

}  // namespace
}  // namespace valdane::update
