#pragma once
// The program's version store (the `Version` file in the working directory) and the periodic
// offer to look up a newer program version. Start-up calls these two functions; what they do
// belongs to the version check.
class wxWindow;

namespace valdane::console {

// Start-up, before any window exists: loads the `Version` file and writes it straight back.
void keepVersionFile();

// Start-up, once the main window is shown: offers the check for a newer version when it is due.
// Failures are thrown; the caller ignores them.
void upgradecheck(wxWindow& parent);

}  // namespace valdane::console
