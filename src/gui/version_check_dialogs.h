#pragma once
// The program's version store (the `Version` file in the working directory) and the periodic
// offer to look up a newer program version. Start-up calls these two functions.
#include <chrono>
#include <string>

class wxWindow;

namespace valdane::gui {

// Start-up, before any window exists: loads the `Version` file and writes it straight back.
// Never fails: an unreadable file counts as empty, and an unwritable one is left as it is.
void keepVersionFile();

// Start-up, once the main window is shown: offers the check for a newer version when it is due
// and a status page is set (VALDANE_STATUS_PAGE_URL), with message boxes parented to `parent`;
// the request ends after `httpsTimeout`. Never fails: returns the status bar's line that says
// why a check ended without its answer, or nothing.
std::string upgradecheck(wxWindow& parent, std::chrono::milliseconds httpsTimeout);

}  // namespace valdane::gui
