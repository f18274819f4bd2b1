#include "interpreter/embedded_package.h"

#include <marshal.h>

#include <string>
#include <string_view>

namespace py = pybind11;

namespace valdane::interpreter {

namespace {

const char* const kPackage = "valdane_shell";

const EmbeddedModule* findModule(std::string_view name) {
    for (const EmbeddedModule& module : embeddedModules()) {
        if (name == module.name) return &module;
    }
    return nullptr;
}

const EmbeddedModule& requireModule(const std::string& name) {
    if (const EmbeddedModule* module = findModule(name)) return *module;
    throw py::import_error("the program holds no module " + name);
}

// The finder and loader of the package (importlib's protocol: find_spec, create_module,
// exec_module, and get_code, get_source and is_package for runpy, linecache and inspect).
// Stateless: the texts are the program's.
struct PackageImporter {
    static py::object findSpec(const py::object& self, const std::string& name, const py::object&,
                               const py::object&) {
        const EmbeddedModule* module = findModule(name);
        if (!module) return py::none();
        // origin names the module's path in the package. has_location stays false, as the path
        // is no file: exec_module sets __file__ itself, and nothing looks for bytecode beside it.
        return py::module_::import("importlib.machinery")
            .attr("ModuleSpec")(name, self, py::arg("origin") = module->filename,
                                py::arg("is_package") = module->isPackage);
    }

    // Modules are made as importlib makes them.
    py::object createModule(const py::object&) const { return py::none(); }

    // The code compiled at build time; the text is compiled only when this Python's bytecode is
    // not the build's.
    py::object code(const std::string& name) const {
        const EmbeddedModule& module = requireModule(name);
        if (PyImport_GetMagicNumber() == kEmbeddedCodeMagic) {
            PyObject* loaded = PyMarshal_ReadObjectFromString(
                reinterpret_cast<const char*>(module.code.data()), static_cast<Py_ssize_t>(module.code.size()));
            if (!loaded) throw py::error_already_set();
            return py::reinterpret_steal<py::object>(loaded);
        }
        return py::module_::import("builtins")
            .attr("compile")(py::str(module.source), module.filename, "exec",
                             py::arg("dont_inherit") = true);
    }

    void execModule(const py::object& module) const {
        const std::string name = py::str(module.attr("__spec__").attr("name"));
        py::object compiled = code(name);
        py::object globals = module.attr("__dict__");
        globals["__file__"] = requireModule(name).filename;
        py::module_::import("builtins").attr("exec")(compiled, globals);
    }

    py::str source(const std::string& name) const { return py::str(requireModule(name).source); }

    bool isPackage(const std::string& name) const { return requireModule(name).isPackage; }
};

}  // namespace

void definePackageImporter(py::module_& m) {
    py::class_<PackageImporter>(m, "PackageImporter",
                                "Imports the package valdane_shell from the texts compiled into "
                                "the program.")
        .def(py::init<>())
        .def("find_spec", &PackageImporter::findSpec, py::arg("fullname"),
             py::arg("path") = py::none(), py::arg("target") = py::none())
        .def("create_module", &PackageImporter::createModule, py::arg("spec"))
        .def("exec_module", &PackageImporter::execModule, py::arg("module"))
        .def("get_code", &PackageImporter::code, py::arg("fullname"))
        .def("get_source", &PackageImporter::source, py::arg("fullname"))
        .def("is_package", &PackageImporter::isPackage, py::arg("fullname"))
        .def("__repr__",
             [](const PackageImporter&) { return "<valdane_shell importer of the program>"; });
}

py::module_ importShellModule(const char* name) {
    py::module_ sys = py::module_::import("sys");
    py::list metaPath = sys.attr("meta_path");
    py::object importerClass = py::module_::import("valdane_program").attr("PackageImporter");
    bool installed = false;
    for (py::handle finder : metaPath) {
        if (py::isinstance(finder, importerClass)) {
            installed = true;
            break;
        }
    }
    // At the front: the program's own package, whatever a folder on sys.path holds.
    if (!installed) metaPath.insert(0, importerClass());
    return py::module_::import((std::string(kPackage) + "." + name).c_str());
}

}  // namespace valdane::interpreter
