/*
 * Keeps one version store for the whole run, shared by both entry points through a function-local
 * static that holds the store, the path of its file and whether it has been loaded.
 * keepVersionFile loads the store and writes it straight back, swallowing any failure.
 * upgradecheck loads the store only if start-up did not, wraps wx message boxes as the check's
 * dialogs, and hands a fetcher with the given HTTPS timeout to update::upgradecheck. Any exception
 * there becomes the status text it returns.
 */
#include "gui/version_check_dialogs.h"

#include <filesystem>
#include <system_error>

#include <wx/msgdlg.h>
#include <wx/window.h>

#include "base/program_info.h"
#include "update/https_client.h"
#include "update/upgrade_check.h"

namespace valdane::gui {
namespace {

// The store lives for the whole run: loaded once at start-up, saved after each completed answer.
struct KeptVersionFile {
    update::VersionStore store;
    std::filesystem::path file;
    bool loaded = false;
};

KeptVersionFile& kept() {
    static KeptVersionFile instance;
    return instance;
}

void load(KeptVersionFile& version) {
    std::error_code error;
    // The path is made absolute once, so later saves write to the same file even if the working
    // directory changes; if that fails it stays relative.
    version.file = std::filesystem::absolute("Version", error);
    if (error) version.file = "Version";
    version.store.getValues(version.file, update::today(), config::VERSION);
    // Set only after getValues returns, so a load that throws leaves it false and upgradecheck
    // tries loading again.
    version.loaded = true;
}

class MessageBoxes : public update::CheckDialogs {
public:
    explicit MessageBoxes(wxWindow& parent) : parent_(parent) {}

    update::Answer ask(const std::string& title, const std::string& text) override {
        // Closing the box, or any result other than Yes or No, counts as Cancel.
        switch (wxMessageBox(wxString::FromUTF8(text), wxString::FromUTF8(title), wxYES_NO | wxCANCEL, &parent_)) {
            case wxYES:
                return update::Answer::Yes;
            case wxNO:
                return update::Answer::No;
            default:
                return update::Answer::Cancel;
        }
    }

    void tell(const std::string& title, const std::string& text) override {
        wxMessageBox(wxString::FromUTF8(text), wxString::FromUTF8(title), wxOK, &parent_);
    }

private:
    wxWindow& parent_;
};

}  // namespace

void keepVersionFile() {
    KeptVersionFile& version = kept();
    try {
        load(version);
        version.store.saveValues(version.file);
    } catch (...) {
        // A working directory that cannot be written keeps its file as it is; start-up goes on.
    }
}

std::string upgradecheck(wxWindow& parent, std::chrono::milliseconds httpsTimeout) {
    try {
        // Without a status page the check can never succeed: it is not offered.
        const std::optional<update::CheckPlaces> places = update::checkPlacesFromEnvironment();
        if (!places) return {};
        KeptVersionFile& version = kept();
        if (!version.loaded) load(version);
        MessageBoxes dialogs(parent);
        update::HttpsOptions options = update::httpsOptionsFromEnvironment();
        options.timeout = httpsTimeout;
        update::upgradecheck(version.store, version.file, update::today(), dialogs,
                             [&options](const std::string& url) { return update::httpsGet(url, options); },
                             *places);
        return {};
    } catch (...) {
        return update::checkFailureText(std::current_exception());
    }
}

}  // namespace valdane::gui
