// Build tool: writes the Python source of the command object's methods (commands/command_methods.h)
// to the file named by its argument, for the build to compile into the module.
#include <cstdio>
#include <fstream>

#include "commands/command_methods.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT.py\n", argv[0]);
        return 2;
    }
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << valdane::commandMethodsSource();
    out.close();
    if (!out) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
