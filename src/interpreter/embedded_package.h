#pragma once
// The package valdane_shell (src/interpreter/python/valdane_shell), compiled into the program and
// imported from there: an importer at the front of sys.meta_path serves its modules from the
// table below, under their package names, each with the file name of its path in the package
// (valdane_shell/shell_interpreter.py), so that tracebacks, inspect and debuggers find its lines
// through the importer (no file is read).
//
// Everything here needs the GIL.
#include <pybind11/pybind11.h>

#include <span>
#include <string_view>

namespace valdane::interpreter {

struct EmbeddedModule {
    const char* name;      // valdane_shell.shell_interpreter
    const char* filename;  // valdane_shell/shell_interpreter.py
    bool isPackage;        // the package's __init__.py
    const char* source;
    std::span<const unsigned char> code;  // the text's code object, marshal data (kEmbeddedCodeMagic)
};

// The bytecode magic number of the Python that compiled the table's code at build time.
extern const long kEmbeddedCodeMagic;

// Every module of the package (generated at build time from the folder).
std::span<const EmbeddedModule> embeddedModules();

// Imports valdane_shell.<name>, putting the importer in place first when it is not there yet.
// Throws pybind11::error_already_set.
pybind11::module_ importShellModule(const char* name);

// Defines the importer's class, PackageImporter, in the module m (valdane_program).
void definePackageImporter(pybind11::module_& m);

}  // namespace valdane::interpreter
