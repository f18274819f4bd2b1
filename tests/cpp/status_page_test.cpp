// Reading the version status page: the current version and the change texts of newer versions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "update/status_page.h"

namespace valdane::update {
namespace {

// A typical status page, with markup around the values as a web page has it.
const std::string PAGE =
    "<html><body><h1>Valdane CLI</h1>\n"
    "<p>CURRENT_VERSION = &#8216;3.2.17&#8217;</p>\n"
    "<p>CHANGES: &#8216;Added sweep triggers&#8217;</p>\n"
    "<p>PREVIOUS_VERSION = &#8216;3.2.16&#8217;</p>\n"
    "<p>CHANGES: &#8216;Faster connect&#8217;</p>\n"
    "<p>PREVIOUS_VERSION = &#8216;3.2.15&#8217;</p>\n"
    "<p>CHANGES: &#8216;First release of scripts&#8217;</p>\n"
    "</body></html>\n";

TEST(StatusPage, WorkedExampleListsTheNewerVersionsChanges) {
    const StatusPageReading reading = readStatusPage(PAGE, {3, 2, 15});
    EXPECT_EQ(reading.latest, (VersionTriple{3, 2, 17}));
    EXPECT_EQ(reading.changes, (std::vector<std::string>{"Added sweep triggers", "Faster connect"}));

    // Installed 3.2.16: only the newest change; installed 3.2.17 or later: none.
    EXPECT_EQ(readStatusPage(PAGE, {3, 2, 16}).changes, (std::vector<std::string>{"Added sweep triggers"}));
    EXPECT_TRUE(readStatusPage(PAGE, {3, 2, 17}).changes.empty());
    EXPECT_TRUE(readStatusPage(PAGE, {4, 0, 0}).changes.empty());
    // Installed 3.2.14: the walk reaches the last change text and expects a version after it.
    EXPECT_THROW(readStatusPage(PAGE, {3, 2, 14}), StatusPageError);
    EXPECT_EQ(readStatusPage(PAGE + "PREVIOUS_VERSION = &#8216;3.2.14&#8217;", {3, 2, 14}).changes.size(), 3u);
}

TEST(StatusPage, ValuesAreUtf8Text) {
    const std::string page =
        "CURRENT_VERSION=&#8216; 3.3.0 &#8217; CHANGES:&#8216;Gr\xc3\xb6\xc3\x9f" "ere Puffer &#8217;"
        "PREVIOUS_VERSION=&#8216;3.2.15&#8217;";
    const StatusPageReading reading = readStatusPage(page, {3, 2, 15});
    EXPECT_EQ(reading.latest, (VersionTriple{3, 3, 0}));
    EXPECT_EQ(reading.changes, (std::vector<std::string>{"Gr\xc3\xb6\xc3\x9f" "ere Puffer "}));
}

TEST(StatusPage, PagesThatCannotBeReadFail) {
    const struct {
        const char* page;
        const char* why;
    } cases[] = {
        {"", "empty"},
        {"<html>no versions here</html>", "no CURRENT_VERSION"},
        {"CURRENT_VERSION &#8216;3.2.17&#8217;", "no = after the marker"},
        {"CURRENT_VERSION = 3.2.17", "no references"},
        {"CURRENT_VERSION = &#8216;3.2.17", "no closing reference"},
        {"CURRENT_VERSION = &#821", "reference at the very end"},
        {"CURRENT_VERSION = &#8216;3.2&#8217;", "two parts"},
        {"CURRENT_VERSION = &#8216;3.2.17.1&#8217;", "four parts"},
        {"CURRENT_VERSION = &#8216;\xff.2.17&#8217;", "invalid UTF-8 in the version"},
        {"CURRENT_VERSION = &#8216;3.2.17&#8217; CHANGES: &#8216;caf\xc3&#8217; PREVIOUS_VERSION = &#8216;3.2.15&#8217;",
         "invalid UTF-8 in a change text"},
        {"CURRENT_VERSION = &#8216;3.2.17&#8217; CHANGES: &#8216;x&#8217;", "no PREVIOUS_VERSION"},
        {"CURRENT_VERSION = &#8216;3.2.17&#8217; CHANGES: &#8216;x&#8217; PREVIOUS_VERSION = &#8216;y&#8217;",
         "previous version not a number"},
        {"CURRENT_VERSION = &#8216;3.2.17&#8217; CHANGES: x", "change text without references"},
    };
    for (const auto& c : cases) {
        EXPECT_ANY_THROW(readStatusPage(c.page, {3, 2, 15})) << c.why;
    }
    // A page that names the installed or an older version needs no change texts.
    EXPECT_EQ(readStatusPage("CURRENT_VERSION = &#8216;3.2.14&#8217;", {3, 2, 15}).latest,
              (VersionTriple{3, 2, 14}));
}

}  // namespace
}  // namespace valdane::update
