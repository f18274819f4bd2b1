/*
 * Queues a change on the wx application's main loop through CallAfter, or refuses when no
 * application exists.
 */
#include "gui/post_to_gui.h"

#include <wx/app.h>

namespace valdane::gui {

bool postToGui(std::function<void()> change) {
    wxAppConsole* app = wxAppConsole::GetInstance();
    if (!app) return false;
    app->CallAfter(std::move(change));
    return true;
}

}  // namespace valdane::gui
