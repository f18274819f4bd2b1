#pragma once
// The Python source of the console's interpreter classes (src/interpreter/python/*.py).

namespace valdane::interpreter::python_sources {

extern const char* const kShellInterpreter;  // shell_interpreter.py: class Interpreter
extern const char* const kOstraInterpreter;  // ostra_interpreter.py: class OstraInterpreter
extern const char* const kConfigModule;      // config_module.py: the module config
extern const char* const kFigureDefault;     // figure_default.py: makes the figure backend matplotlib's default
extern const char* const kFigureBackend;     // figure_backend.py: the module valdane_plot_backend
extern const char* const kSearchPaths;       // search_paths.py: run once at start
extern const char* const kScriptSegment;     // script_segment.py: runs a script segment

}  // namespace valdane::interpreter::python_sources
