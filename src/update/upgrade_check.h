#pragma once
// The periodic offer to look up a newer program version on the maker's status page. The check
// talks to the user and to the network only through the two seams below, so that it runs the
// same with the real message boxes and HTTPS client as with the stand-ins of the tests.
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "update/dates.h"
#include "update/version_store.h"

namespace valdane::update {

enum class Answer { Yes, No, Cancel };

// The message boxes of the check; both are modal.
class CheckDialogs {
public:
    virtual ~CheckDialogs() = default;
    // A box with the buttons Yes, No and Cancel; closing it counts as Cancel.
    virtual Answer ask(const std::string& title, const std::string& text) = 0;
    // A box with an OK button.
    virtual void tell(const std::string& title, const std::string& text) = 0;
};

// One GET of `url` with the request header "Cache-Control: no-cache"; returns the body whatever
// the response status. Throws on any failure (no connection, refused certificate, time-out).
using HttpsGet = std::function<std::string(const std::string& url)>;

// Where the check points the user and the request.
struct CheckPlaces {
    std::string statusPageUrl;
    std::string downloadPageUrl;
};

// The places from VALDANE_STATUS_PAGE_URL and VALDANE_DOWNLOAD_PAGE_URL (the maker's download page
// when that one is unset or empty). Nothing when no status page is set: without one the check
// cannot work, and it is not offered.
std::optional<CheckPlaces> checkPlacesFromEnvironment();

// One line for the status bar that says why a check ended without its answer, for example
// "Version check: no answer from example.com within 10 s".
std::string checkFailureText(const std::exception_ptr& failure);

// What a check that ran to its end did.
enum class CheckOutcome {
    NotDue,      // fewer than 30 days since the last check: nothing shown, nothing changed
    Skipped,     // No: nothing changed, the offer comes again at the next start
    Postponed,   // Cancel: LASTCHECK = today
    UpToDate,    // the page names the installed version: LASTCHECK = today
    OtherVersion // the page names another version: LASTCHECK = today minus 25 days
};

inline constexpr const char* ASK_TITLE = "Check for New Version";
inline constexpr const char* RESULT_TITLE = "Check for Latest Version";
inline constexpr const char* UP_TO_DATE_TEXT = "Latest Version Installed. Suspending check for 30 days.";

// The check on `today`. Changes of LASTCHECK are saved to `versionFile`. Every failure (a
// LASTCHECK that is not a date, the request, the page, saving) is thrown, with nothing saved.
CheckOutcome upgradecheck(VersionStore& store, const std::filesystem::path& versionFile, const Date& today,
                          CheckDialogs& dialogs, const HttpsGet& get, const CheckPlaces& places);

}  // namespace valdane::update
