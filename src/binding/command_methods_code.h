#pragma once
// The command object's methods (commands/command_methods.h) as the build compiled them: their
// text and their code object as marshal data, valid for a Python whose bytecode magic number is
// kCommandMethodsCodeMagic.
#include <span>

namespace valdane::binding {
extern const char* const kCommandMethodsSource;
extern const std::span<const unsigned char> kCommandMethodsCode;
extern const long kCommandMethodsCodeMagic;
}
