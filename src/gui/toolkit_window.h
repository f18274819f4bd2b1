#pragma once
// What the console asks of the toolkit beneath wx for its top-level windows.
class wxTopLevelWindow;

namespace valdane::gui {

// Creates the window's toolkit resources now, before it is first shown. Under a window manager
// that reports its frame sizes, a window shown without them would be laid out once at a size of
// a pixel or two while the toolkit waits for that report, which makes GTK warn on the terminal
// (a menu bar and scroll bars cannot fit). Made beforehand, the window is laid out at its own
// size from the start. Does nothing on a toolkit without this step.
void prepareForFirstShow(wxTopLevelWindow& window);

// Shows the window, or brings it to the front when it shows, without giving it the keyboard:
// the window that has it keeps it (the user goes on typing there), and a click on this one
// gives it to it. A window manager may still keep the window from the front.
void showWithoutFocus(wxTopLevelWindow& window);

}  // namespace valdane::gui
