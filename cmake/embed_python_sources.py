"""Writes a C++ source that holds Python modules compiled at build time: each module's text (for
get_source, linecache and tracebacks) and its code object as marshal data, with the bytecode magic
number of the Python that compiled it. The program loads the code with marshal when its own Python
has the same magic number, and compiles the text otherwise.

    python3 embed_python_sources.py OUT.cpp package ROOT FILE...   the table of embedded_package.h
    python3 embed_python_sources.py OUT.cpp monitor_tools FILE      binding/monitor_tools_source.h
    python3 embed_python_sources.py OUT.cpp command_methods FILE    binding/command_methods_code.h

Run by the build with the Python the programs embed (/usr/bin/python3), whenever a file changes.
"""
import importlib.util
import marshal
import os
import sys

DELIMITER = "__valdane_py__"


def text_literal(text, path):
    # A raw string literal: the text as it is, unless it holds the sequence that would end it.
    if ")" + DELIMITER + '"' in text:
        raise SystemExit(f"{path} holds ){DELIMITER}\", which ends the literal it is compiled into")
    return f'R"{DELIMITER}({text}){DELIMITER}"'


def bytes_array(name, data):
    rows = [", ".join(str(b) for b in data[i:i + 32]) for i in range(0, len(data), 32)]
    return f"const unsigned char {name}[] = {{\n    " + ",\n    ".join(rows) + "};\n"


def compiled(text, filename):
    return marshal.dumps(compile(text, filename, "exec", dont_inherit=True))


def magic():
    return int.from_bytes(importlib.util.MAGIC_NUMBER, "little")


def package(out, root, files):
    arrays, rows = [], []
    for index, relative in enumerate(sorted(files)):
        path = os.path.join(root, relative)
        with open(path, encoding="utf-8") as f:
            text = f.read()
        module = relative[:-3]
        is_package = module.endswith("/__init__")
        if is_package:
            module = module[: -len("/__init__")]
        module = module.replace("/", ".")
        code = compiled(text, relative)
        arrays.append(bytes_array(f"kCode{index}", code))
        rows.append(f'    {{"{module}", "{relative}", {"true" if is_package else "false"},\n'
                    f'     {text_literal(text, path)},\n     {{kCode{index}, sizeof kCode{index}}}}},\n')
    out.write("// Generated at build time from the package src/interpreter/python/valdane_shell: its\n"
              "// modules' texts and their code, compiled by the build's Python.\n"
              '#include "interpreter/embedded_package.h"\n\n'
              "namespace valdane::interpreter {\n\nnamespace {\n\n")
    out.write("".join(arrays))
    out.write("\nconst EmbeddedModule kModules[] = {\n" + "".join(rows) + "};\n\n}  // namespace\n\n")
    out.write(f"const long kEmbeddedCodeMagic = {magic()};\n\n"
              "std::span<const EmbeddedModule> embeddedModules() { return kModules; }\n\n"
              "}  // namespace valdane::interpreter\n")


def single(out, path, origin, header, prefix, filename):
    """One text and its code object, under the names kPREFIXSource, kPREFIXCode, kPREFIXCodeMagic;
    filename is the name the code's tracebacks show."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    code = compiled(text, filename)
    out.write(f"// Generated at build time from {origin}: its text and its code, compiled\n"
              "// by the build's Python.\n"
              f'#include "{header}"\n\n'
              "namespace valdane::binding {\n\nnamespace {\n\n")
    out.write(bytes_array("kCode", code))
    out.write("\n}  // namespace\n\n"
              f"const char* const k{prefix}Source = {text_literal(text, path)};\n"
              f"const std::span<const unsigned char> k{prefix}Code{{kCode, sizeof kCode}};\n"
              f"const long k{prefix}CodeMagic = {magic()};\n\n"
              "}  // namespace valdane::binding\n")


def main():
    target, kind = sys.argv[1], sys.argv[2]
    partial = target + ".part"
    with open(partial, "w", encoding="utf-8") as out:
        if kind == "package":
            package(out, sys.argv[3], sys.argv[4:])
        elif kind == "monitor_tools":
            # "<string>": the name that py::exec gave the text when it compiled it at import.
            single(out, sys.argv[3], "python/monitor_tools.py", "binding/monitor_tools_source.h", "MonitorTools",
                   "<string>")
        elif kind == "command_methods":
            # The methods' text comes from the command table (commands/command_methods.h).
            single(out, sys.argv[3], "the command table", "binding/command_methods_code.h", "CommandMethods",
                   "<valdane commands>")
        else:
            raise SystemExit(f"unknown kind {kind}")
    os.replace(partial, target)


if __name__ == "__main__":
    main()
