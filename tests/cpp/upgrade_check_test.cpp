// The version check with its message boxes and its GET replaced: what is shown, and what becomes
// of LASTCHECK, for every answer and every kind of page.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "temp_folder.h"
#include "update/upgrade_check.h"

namespace valdane::update {
namespace {

using testing::TempFolder;

// A fixed "today" keeps the 30-day rule deterministic; every LASTCHECK in the cases below is
// measured against 10-Mar-2026.
const Date MARCH_10{2026, 3, 10};
// The status URL is the only URL the GET may request and is also quoted at the end of the offer
// text; the download URL appears only in the OtherVersion message.
const CheckPlaces PLACES{"https://status.test/CLI_VERSION_STATUS", "https://status.test/support"};

std::string page(const std::string& current) {
    return "CURRENT_VERSION = &#8216;" + current +
           "&#8217;\n"
           "CHANGES: &#8216;Added sweep triggers&#8217;\n"
           "PREVIOUS_VERSION = &#8216;3.2.16&#8217;\n"
           "CHANGES: &#8216;Faster connect&#8217;\n"
           "PREVIOUS_VERSION = &#8216;3.2.15&#8217;\n"
           "CHANGES: &#8216;First release of scripts&#8217;\n";
}

struct Shown {
    std::string title;
    std::string text;
    bool operator==(const Shown&) const = default;
};

// Answers every offer with the single answer given at construction and records each box in order,
// so a test can check both how many boxes appeared and their exact title and text.
class ScriptedDialogs : public CheckDialogs {
public:
    explicit ScriptedDialogs(Answer answer) : answer_(answer) {}
    Answer ask(const std::string& title, const std::string& text) override {
        asked.push_back({title, text});
        return answer_;
    }
    void tell(const std::string& title, const std::string& text) override { told.push_back({title, text}); }

    std::vector<Shown> asked;
    std::vector<Shown> told;

private:
    Answer answer_;
};

// A `Version` file with the given LASTCHECK, loaded as start-up loads it.
struct Check {
    TempFolder folder;
    VersionStore store;
    std::vector<std::string> requested;

    // Loading with installed version 3.2.15 and saving at once adds the VERSION line to the file,
    // so before any run it already equals fileWith(lastCheck). Later comparisons with fileWith
    // therefore show whether a run saved anything.
    explicit Check(const std::string& lastCheck) {
        folder.write("Version", "[LASTCHECK] = '" + lastCheck + "'\n[OWNER] = 'lab 3'\n");
        store.getValues(folder / "Version", MARCH_10, "3.2.15");
        store.saveValues(folder / "Version");
    }

    // Runs the check on 10-Mar-2026; `body` empty: the GET fails.
    CheckOutcome run(CheckDialogs& dialogs, const std::optional<std::string>& body) {
        return upgradecheck(store, folder / "Version", MARCH_10, dialogs,
                            [&](const std::string& url) {
                                requested.push_back(url);
                                if (!body) throw std::runtime_error("no network");
                                return *body;
                            },
                            PLACES);
    }

    std::string file() const { return folder.read("Version"); }
    static std::string fileWith(const std::string& lastCheck) {
        return "[LASTCHECK] = '" + lastCheck + "'\n[OWNER] = 'lab 3'\n[VERSION] = '3.2.15'\n";
    }
};

TEST(UpgradeCheck, OfferAndAnswers) {
    const std::string askText =
        "More than 30 days since last check for new version. Press YES for the program to check on the internet "
        "if a newer version is available. Press NO to skip for now. Press CANCEL to skip for 30 days. You can "
        "also manually check at https://status.test/CLI_VERSION_STATUS";
    // Day counts against 10-Mar-2026: 09-Feb is 29 days back and 14-Apr lies ahead, so neither is
    // due; 08-feb is 30 days back and is due, with the lowercase month accepted. An OtherVersion
    // result writes 13-Feb-2026, 25 days back, so the next offer comes 5 days later.
    const struct {
        const char* lastCheck;
        Answer answer;
        std::optional<std::string> body;
        CheckOutcome outcome;
        bool asked;
        const char* told;  // nullptr: no second box
        const char* newLastCheck;
    } cases[] = {
        // Fewer than 30 days: nothing shown, nothing changed.
        {"09-Feb-2026", Answer::Yes, page("3.2.17"), CheckOutcome::NotDue, false, nullptr, "09-Feb-2026"},
        {"14-Apr-2026", Answer::Yes, page("3.2.17"), CheckOutcome::NotDue, false, nullptr, "14-Apr-2026"},
        {"08-feb-2026", Answer::No, page("3.2.17"), CheckOutcome::Skipped, true, nullptr, "08-feb-2026"},
        {"8-Feb-2026", Answer::Cancel, page("3.2.17"), CheckOutcome::Postponed, true, nullptr, "10-Mar-2026"},
        {"01-Jan-2020", Answer::Yes, page("3.2.15"), CheckOutcome::UpToDate, true,
         "Latest Version Installed. Suspending check for 30 days.", "10-Mar-2026"},
        // A typical check: a newer version announced.
        {"01-Jan-2020", Answer::Yes, page("3.2.17"), CheckOutcome::OtherVersion, true,
         "Current Version: [3, 2, 15]. Latest version: [3, 2, 17]\n----Added sweep triggers\n----Faster connect\n"
         "Download new version from https://status.test/support \nSuspend check for 5 days.",
         "13-Feb-2026"},
        // An older version on the page: the second message without change texts.
        {"01-Jan-2020", Answer::Yes, page("3.2.14"), CheckOutcome::OtherVersion, true,
         "Current Version: [3, 2, 15]. Latest version: [3, 2, 14]\n"
         "Download new version from https://status.test/support \nSuspend check for 5 days.",
         "13-Feb-2026"},
    };
    for (const auto& c : cases) {
        // Offset 25 is the length of "CURRENT_VERSION = &#8216;", so the label takes the six
        // characters of the version, for example 3.2.17.
        SCOPED_TRACE(std::string(c.lastCheck) + " / " + (c.body ? c.body->substr(25, 6) : "no page"));
        Check check(c.lastCheck);
        ScriptedDialogs dialogs(c.answer);
        EXPECT_EQ(check.run(dialogs, c.body), c.outcome);
        if (c.asked) {
            EXPECT_EQ(dialogs.asked, (std::vector<Shown>{{"Check for New Version", askText}}));
        } else {
            EXPECT_TRUE(dialogs.asked.empty());
        }
        // A request is expected only after a Yes to the offer; the not-due cases also hold Yes,
        // which shows that the GET is never made without asking.
        const bool fetched = c.asked && c.answer == Answer::Yes;
        EXPECT_EQ(check.requested, fetched ? std::vector<std::string>{PLACES.statusPageUrl} : std::vector<std::string>{});
        if (c.told) {
            EXPECT_EQ(dialogs.told, (std::vector<Shown>{{"Check for Latest Version", c.told}}));
        } else {
            EXPECT_TRUE(dialogs.told.empty());
        }
        // The file and the loaded store must agree. A Cancel or an up-to-date result writes
        // today's date, while a No leaves even the original spelling 08-feb-2026 in place.
        EXPECT_EQ(check.file(), Check::fileWith(c.newLastCheck));
        EXPECT_EQ(*check.store.find("LASTCHECK"), c.newLastCheck);
    }
}

TEST(UpgradeCheck, NoTwiceInARowAsksBothTimes) {
    Check check("01-Jan-2020");
    ScriptedDialogs dialogs(Answer::No);
    // Each run asks again: a No is not remembered as a choice.
    for (std::size_t run = 1; run <= 2; ++run) {
        EXPECT_EQ(check.run(dialogs, page("3.2.17")), CheckOutcome::Skipped) << "run " << run;
        EXPECT_EQ(dialogs.asked.size(), run);
    }
    // Neither run wrote a date, so the next start finds the check due again.
    EXPECT_EQ(check.file(), Check::fileWith("01-Jan-2020"));
}

TEST(UpgradeCheck, FailuresEndTheCheckWithoutSavingOrShowingMore) {
    const struct {
        const char* lastCheck;
        std::optional<std::string> body;
        const char* why;
    } cases[] = {
        {"01-Jan-2020", std::nullopt, "the GET fails"},
        {"01-Jan-2020", page("3.2"), "the page names 3.2"},
        {"01-Jan-2020", std::string("<html>Not Found</html>"), "no CURRENT_VERSION marker"},
        {"01-Jan-2020", page("3.2.\xff"), "version text not UTF-8"},
        {"2020-01-01", page("3.2.17"), "LASTCHECK is not a date"},
    };
    // Each failure, whether in the GET, in the page or in LASTCHECK itself, comes out of run as an
    // exception rather than as an outcome.
    for (const auto& c : cases) {
        Check check(c.lastCheck);
        ScriptedDialogs dialogs(Answer::Yes);
        EXPECT_ANY_THROW(check.run(dialogs, c.body)) << c.why;
        EXPECT_TRUE(dialogs.told.empty()) << c.why;
        // The file still matches what the constructor saved, so no failure moves LASTCHECK.
        EXPECT_EQ(check.file(), Check::fileWith(c.lastCheck)) << c.why;
    }
}

// Without a status page the check is not offered; the download page has a default.
TEST(UpgradeCheck, PlacesComeFromTheEnvironment) {
    ::unsetenv("VALDANE_STATUS_PAGE_URL");
    ::setenv("VALDANE_DOWNLOAD_PAGE_URL", "https://127.0.0.1:8443/d", 1);
    // An unset status URL and an empty one both mean no check, even when a download page is set.
    EXPECT_FALSE(checkPlacesFromEnvironment().has_value());
    ::setenv("VALDANE_STATUS_PAGE_URL", "", 1);
    EXPECT_FALSE(checkPlacesFromEnvironment().has_value());
    ::setenv("VALDANE_STATUS_PAGE_URL", "https://127.0.0.1:8443/s", 1);
    std::optional<CheckPlaces> places = checkPlacesFromEnvironment();
    ASSERT_TRUE(places);
    EXPECT_EQ(places->statusPageUrl, "https://127.0.0.1:8443/s");
    EXPECT_EQ(places->downloadPageUrl, "https://127.0.0.1:8443/d");
    ::unsetenv("VALDANE_DOWNLOAD_PAGE_URL");
    places = checkPlacesFromEnvironment();
    ASSERT_TRUE(places);
    // With the download variable unset, the built-in download page is used, while the status URL
    // still comes from the environment.
    EXPECT_EQ(places->downloadPageUrl, "https://valdane.example/support");
    ::unsetenv("VALDANE_STATUS_PAGE_URL");
}

}  // namespace
}  // namespace valdane::update
