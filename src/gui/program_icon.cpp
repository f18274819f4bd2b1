#include "gui/program_icon.h"

#include <wx/filename.h>
#include <wx/image.h>
#include <wx/imagbmp.h>
#include <wx/log.h>
#include <wx/stdpaths.h>

namespace valdane::gui {

wxIconBundle loadProgramIcon() {
    if (!wxImage::FindHandler(wxBITMAP_TYPE_ICO)) wxImage::AddHandler(new wxICOHandler);
    const wxString programDir = wxFileName(wxStandardPaths::Get().GetExecutablePath()).GetPath();
    // The working directory, beside the program (a build folder), and where the install puts it.
    wxFileName installed(programDir, kIconFileName);
    installed.AppendDir("..");
    installed.AppendDir("share");
    installed.AppendDir("valdane-cli");
    const wxString candidates[] = {
        wxFileName(wxFileName::GetCwd(), kIconFileName).GetFullPath(),
        wxFileName(programDir, kIconFileName).GetFullPath(),
        installed.GetFullPath(),
    };
    wxLogNull quiet;  // a missing or unreadable icon is no reason to bother the user
    for (const wxString& path : candidates) {
        if (!wxFileName::FileExists(path)) continue;
        wxIconBundle icons(path, wxBITMAP_TYPE_ICO);
        if (icons.IsOk() && !icons.IsEmpty()) return icons;
    }
    return {};
}

}  // namespace valdane::gui
