#include "gui/toolkit_window.h"

#include <dlfcn.h>

#include <wx/toplevel.h>

namespace valdane::console {

void prepareForFirstShow(wxTopLevelWindow& window) {
    // GTK is already loaded by wx; looked up rather than linked, so that the build needs no
    // GTK headers of its own.
    using Realize = void (*)(void*);
    static const auto realize = reinterpret_cast<Realize>(::dlsym(RTLD_DEFAULT, "gtk_widget_realize"));
    if (realize && window.GetHandle()) realize(window.GetHandle());
}

}  // namespace valdane::console
