#include "update/upgrade_check.h"

#include <cstdlib>
#include <stdexcept>

#include "update/status_page.h"
#include "update/version_triple.h"

namespace valdane::update {
namespace {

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

std::string otherVersionText(const VersionTriple& installed, const StatusPageReading& page,
                             const CheckPlaces& places) {
    std::string text = "Current Version: " + formatTriple(installed) + ". Latest version: " +
                       formatTriple(page.latest) + "\n";
    for (const std::string& change : page.changes) text += "----" + change + "\n";
    text += "Download new version from " + places.downloadPageUrl + " \n";
    text += "Suspend check for 5 days.";
    return text;
}

void saveLastCheck(VersionStore& store, const std::filesystem::path& versionFile, const Date& date) {
    store.set("LASTCHECK", formatDate(date));
    store.saveValues(versionFile);
}

}  // namespace

CheckPlaces checkPlacesFromEnvironment() {
    return {settingOr("VALDANE_STATUS_PAGE_URL", "https://valdane.example/CLI_VERSION_STATUS"),
            settingOr("VALDANE_DOWNLOAD_PAGE_URL", "https://valdane.example/support")};
}

CheckOutcome upgradecheck(VersionStore& store, const std::filesystem::path& versionFile, const Date& today,
                          CheckDialogs& dialogs, const HttpsGet& get, const CheckPlaces& places) {
    const std::string* lastCheckText = store.find("LASTCHECK");
    if (!lastCheckText) throw std::runtime_error("the version store has no LASTCHECK");
    const std::optional<Date> lastCheck = parseDate(*lastCheckText);
    if (!lastCheck) throw std::runtime_error("LASTCHECK is not a date: '" + *lastCheckText + "'");
    if (!checkDue(*lastCheck, today)) return CheckOutcome::NotDue;

    switch (dialogs.ask(ASK_TITLE, askText(places))) {
        case Answer::No:
            return CheckOutcome::Skipped;
        case Answer::Cancel:
            saveLastCheck(store, versionFile, today);
            return CheckOutcome::Postponed;
        case Answer::Yes:
            break;
    }

    const std::string body = get(places.statusPageUrl);
    const std::string* versionText = store.find("VERSION");
    if (!versionText) throw std::runtime_error("the version store has no VERSION");
    const VersionTriple installed = splitversion(*versionText);
    const StatusPageReading page = readStatusPage(body, installed);

    if (page.latest == installed) {
        dialogs.tell(RESULT_TITLE, UP_TO_DATE_TEXT);
        saveLastCheck(store, versionFile, today);
        return CheckOutcome::UpToDate;
    }
    dialogs.tell(RESULT_TITLE, otherVersionText(installed, page, places));
    saveLastCheck(store, versionFile, addDays(today, -25));
    return CheckOutcome::OtherVersion;
}

}  // namespace valdane::update
