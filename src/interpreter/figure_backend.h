#pragma once
// matplotlib in the console: the program's own backend (figures rendered by Agg on Python
// threads, shown in windows of the program through the FigureHub) becomes matplotlib's default
// when matplotlib is first imported, unless the user chose a backend (MPLBACKEND, their own
// matplotlibrc, or matplotlib.use()). Nothing of matplotlib is imported before the user does.
namespace valdane::interpreter {

// Needs the GIL. Idempotent. The console calls it; a plain python3 that imports valdane keeps
// matplotlib's own choice.
void installFigureBackendDefault();

// valdane-run: matplotlib's default becomes Agg (unless the user chose a backend), so that a
// script never opens a window or waits in show(), whatever display the environment names.
void installHeadlessFigureDefault();

}  // namespace valdane::interpreter
