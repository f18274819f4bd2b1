#include "gui/toolkit_window.h"

#include <dlfcn.h>

#include <wx/toplevel.h>

namespace valdane::gui {

void prepareForFirstShow(wxTopLevelWindow& window) {
    // GTK is already loaded by wx; looked up rather than linked, so that the build needs no
    // GTK headers of its own.
    using Realize = void (*)(void*);
    static const auto realize = reinterpret_cast<Realize>(::dlsym(RTLD_DEFAULT, "gtk_widget_realize"));
    if (realize && window.GetHandle()) realize(window.GetHandle());
}

void showWithoutFocus(wxTopLevelWindow& window) {
    if (!window.IsShown()) {
        // Mapped without the focus: the window manager leaves the keyboard where it is.
        window.ShowWithoutActivating();
        return;
    }
    // wx's Raise() presents the window, which activates it: the window is only stacked on top.
    using Widget = void* (*)(void*);
    using Raise = void (*)(void*);
    static const auto windowOf = reinterpret_cast<Widget>(::dlsym(RTLD_DEFAULT, "gtk_widget_get_window"));
    static const auto raise = reinterpret_cast<Raise>(::dlsym(RTLD_DEFAULT, "gdk_window_raise"));
    if (!windowOf || !raise || !window.GetHandle()) return;
    if (void* gdkWindow = windowOf(window.GetHandle())) raise(gdkWindow);
}

}  // namespace valdane::gui
