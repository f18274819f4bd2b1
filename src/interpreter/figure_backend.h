#pragma once
// matplotlib in the console: the program's own backend (figures rendered by Agg on Python
// threads, shown in windows of the program through the FigureHub) becomes matplotlib's default
// when matplotlib is first imported, unless the user chose a backend (MPLBACKEND, their own
// matplotlibrc, or matplotlib.use()). Nothing of matplotlib is imported before the user does.
namespace valdane::console {

// Needs the GIL. Idempotent. Only the console calls it: valdane-run and a plain python3 keep
// matplotlib's own choice.
void installFigureBackendDefault();

}  // namespace valdane::console
