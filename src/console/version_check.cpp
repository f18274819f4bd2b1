#include "console/version_check.h"

namespace valdane::console {

void keepVersionFile() {
    // The version store reads and saves the `Version` file here. The program has no version
    // store yet, so the file is left as it is.
}

void upgradecheck(wxWindow&) {
    // The version check asks the user and consults the maker's status page here. The program
    // has no version check yet, so nothing is offered.
}

}  // namespace valdane::console
