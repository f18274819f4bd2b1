/*
 * Runs the periodic offer to check for a newer version and turns a failed check into one
 * status-bar line. `upgradecheck` reads LASTCHECK, asks through `CheckDialogs`, fetches the page
 * through the injected `HttpsGet` and reads it with `readStatusPage`. It then tells the result and
 * saves a new LASTCHECK through `saveLastCheck`. Failures are thrown to the caller, which can pass
 * them to `checkFailureText` for the line.
 */
#include "update/upgrade_check.h"

#include <cstdio>

#include <cstdlib>
#include <stdexcept>

#include "update/https_client.h"
#include "update/status_page.h"
#include "update/version_triple.h"

namespace valdane::update {
namespace {

// An unset variable and one set to the empty string both give `fallback`.
std::string settingOr(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}

std::string askText(const CheckPlaces& places) {
    return "More than 30 days since last check for new version. Press YES for the program to check on the "
           "internet if a newer version is available. Press NO to skip for now. Press CANCEL to skip for 30 "
           "days. You can also manually check at " +
           places.statusPageUrl;
}

// Each change text gets its own line after "----", newest first, and both versions appear in list
// form, such as "[3, 2, 17]".
std::string otherVersionText(const VersionTriple& installed, const StatusPageReading& page,
                             const CheckPlaces& places) {
    std::string text = "Current Version: " + formatTriple(installed) + ". Latest version: " +
                       formatTriple(page.latest) + "\n";
    for (const std::string& change : page.changes) text += "----" + change + "\n";
    text += "Download new version from " + places.downloadPageUrl + " \n";
    text += "Suspend check for 5 days.";
    return text;
}

// A message as one line of the status bar: its first line, at most 200 characters.
std::string oneLine(std::string text) {
    // With no line end, `find_first_of` returns npos and `substr` keeps the whole text.
    text = text.substr(0, text.find_first_of("\r\n"));
    std::size_t cut = 200;
    if (text.size() <= cut) return text;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // whole characters
    text = text.substr(0, cut) + "...";
    return text;
}

// The store is changed in memory before `saveValues`, which throws when the file cannot be
// written.
void saveLastCheck(VersionStore& store, const std::filesystem::path& versionFile, const Date& date) {
    store.set("LASTCHECK", formatDate(date));
    store.saveValues(versionFile);
}

}  // namespace

std::optional<CheckPlaces> checkPlacesFromEnvironment() {
    const std::string statusPage = settingOr("VALDANE_STATUS_PAGE_URL", "");
    // Without a status page URL no places are returned, even when a download page is set.
    if (statusPage.empty()) return std::nullopt;
    return CheckPlaces{statusPage, settingOr("VALDANE_DOWNLOAD_PAGE_URL", "https://valdane.example/support")};
}

namespace {

// "10" for ten seconds, "0.5" for half a second.
std::string secondsText(std::chrono::milliseconds t) {
    // Whole seconds print as an integer, for example 10000 ms gives "10". Other values go through
    // %g, so 2500 ms gives "2.5".
    if (t.count() % 1000 == 0) return std::to_string(t.count() / 1000);
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(t.count()) / 1000.0);
    return text;
}

}  // namespace

// Rethrows the stored exception so that it can be sorted by type. `HttpsError` and
// `VersionFormatError` are caught before `std::exception`, since both derive from it.
std::string checkFailureText(const std::exception_ptr& failure) {
    const std::string prefix = "Version check: ";
    try {
        std::rethrow_exception(failure);
    } catch (const HttpsError& error) {
        // `host` is empty when the address could not be read.
        const std::string host = error.host.empty() ? "the server" : error.host;
        switch (error.kind) {
            case HttpsError::Kind::TimedOut:
                return prefix + "no answer from " + host + " within " + secondsText(error.timeout) + " s";
            case HttpsError::Kind::Untrusted:
                return prefix + "certificate not trusted (" + host + ")";
            case HttpsError::Kind::Unreachable:
                return prefix + "cannot reach " + host;
            case HttpsError::Kind::TooLarge:
                return prefix + "page from " + host + " too large";
            case HttpsError::Kind::Other:
                // Falls through to the message's first line, cut to 200 characters.
                break;
        }
        return prefix + oneLine(error.what());
    } catch (const StatusPageError&) {
        return prefix + "page not understood";
    } catch (const VersionFormatError&) {
        return prefix + "page not understood";
    } catch (const std::exception& error) {
        return prefix + oneLine(error.what());
    } catch (...) {
        return prefix + "failed";
    }
}

CheckOutcome upgradecheck(VersionStore& store, const std::filesystem::path& versionFile, const Date& today,
                          CheckDialogs& dialogs, const HttpsGet& get, const CheckPlaces& places) {
    // LASTCHECK is checked before anything is shown, so a store without a date ends the check
    // before any dialog.
    const std::string* lastCheckText = store.find("LASTCHECK");
    if (!lastCheckText) throw std::runtime_error("the version store has no LASTCHECK");
    const std::optional<Date> lastCheck = parseDate(*lastCheckText);
    if (!lastCheck) throw std::runtime_error("LASTCHECK in the Version file is not a date");
    if (!checkDue(*lastCheck, today)) return CheckOutcome::NotDue;

    // No returns without saving, so the offer comes again next time. Cancel saves today, which
    // postpones the next offer by the full period.
    switch (dialogs.ask(ASK_TITLE, askText(places))) {
        case Answer::No:
            return CheckOutcome::Skipped;
        case Answer::Cancel:
            saveLastCheck(store, versionFile, today);
            return CheckOutcome::Postponed;
        case Answer::Yes:
            break;
    }

    // A failed request throws out of here, before LASTCHECK is touched.
    const std::string body = get(places.statusPageUrl);
    const std::string* versionText = store.find("VERSION");
    if (!versionText) throw std::runtime_error("the version store has no VERSION");
    const VersionTriple installed = splitversion(*versionText);
    // The page is walked back only while its versions are newer than `installed`, so `changes`
    // lists just the missing versions.
    const StatusPageReading page = readStatusPage(body, installed);

    // Only an exact match counts as up to date. A page naming an older version also gives
    // OtherVersion.
    if (page.latest == installed) {
        dialogs.tell(RESULT_TITLE, UP_TO_DATE_TEXT);
        saveLastCheck(store, versionFile, today);
        return CheckOutcome::UpToDate;
    }
    dialogs.tell(RESULT_TITLE, otherVersionText(installed, page, places));
    // Saving today minus 25 days makes the 30-day check due again after 5 days, matching "Suspend
    // check for 5 days" in the text.
    saveLastCheck(store, versionFile, addDays(today, -25));
    return CheckOutcome::OtherVersion;
}

}  // namespace valdane::update
