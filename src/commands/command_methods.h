#pragma once
// The Python source of the command object's methods: one `def` per command of the table, with the
// command's parameters and defaults, calling the core's `_call` with the command's index. The
// build compiles it once (binding/command_methods_generator.cpp); the module compiles it again
// only when the table it runs with gives another text.
#include <string>

namespace valdane {

// The name that tracebacks show for the methods' lines; cmake/embed_python_sources.py compiles the
// build's copy under the same name.
inline constexpr const char* kCommandMethodsFile = "<valdane commands>";

std::string commandMethodsSource();

}  // namespace valdane
