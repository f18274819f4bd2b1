/* Python's own command line and nothing else, linked from the same static library and with the
 * same options as valdane-cli and valdane-run (bench/python_speed_bench.py). Beside
 * /usr/bin/python3 it shows what the library itself gives; beside valdane-run, what the program
 * adds to it. */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

int main(int argc, char** argv) { return Py_BytesMain(argc, argv); }
