#pragma once
// The window icon, read from "ValdaneIcon.ico".
#include <wx/iconbndl.h>

namespace valdane::gui {

inline constexpr const char* kIconFileName = "ValdaneIcon.ico";

// The icon from the working directory, or else from the folder of the program itself (where the
// build puts a copy). An invalid icon when neither can be read; nothing is reported then.
wxIconBundle loadProgramIcon();

}  // namespace valdane::gui
