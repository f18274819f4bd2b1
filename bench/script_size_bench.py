#!/usr/bin/python3
"""Memory of the largest script that valdane-run reads (the script size limit).

    /usr/bin/python3 bench/script_size_bench.py build/valdane-run [MiB]

Runs valdane-run --tick 0 on scripts of the given size (default: the limit, 4 MiB) in the shapes
that cost the most, and on a one-line script for comparison, each in a process of its own, and
prints each run's peak resident memory, time and outcome:

  string line   one line holding a string literal:  x = "....."
  expression    one line holding one expression:    x = 1+1+1+...
  block         one segment of many short lines:    if 1: / four blanks, x = 1 ...
  comment line  one line that is a comment:         # .....
  lines         one segment per line:               x = 1 (run one after the other)
"""
import os
import subprocess
import sys
import tempfile
import time

MIB = 1024 * 1024


def shapes(size):
    def fill(head, unit, tail=""):
        body = unit * ((size - len(head) - len(tail) - 1) // len(unit))
        return head + body + tail + "\n"
    return {
        "one line (baseline)": 'x = "."\n',
        "string line": fill('x = "', ".", '"'),
        "expression": fill("x = 1", "+1"),
        "block": fill("if 1:\n", "    x = 1\n").rstrip("\n") + "\n",
        "comment line": fill("# ", "."),
        "lines": fill("", "x = 1\n").rstrip("\n") + "\n",
    }


def peak_of(binary, path):
    started = time.perf_counter()
    proc = subprocess.Popen([binary, "--tick", "0", path], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    errors = proc.stderr.read()
    _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = os.waitstatus_to_exitcode(status)
    wall = time.perf_counter() - started
    last = errors.decode(errors="replace").strip().splitlines()[-1:] or [""]
    return usage.ru_maxrss / 1024.0, wall, proc.returncode, last[0][:70]


def main():
    binary = sys.argv[1]
    size = int(float(sys.argv[2]) * MIB) if len(sys.argv) > 2 else 4 * MIB
    print("script size %.1f MiB" % (size / MIB))
    print("%-22s %10s %8s %6s  %s" % ("shape", "peak MiB", "s", "exit", "last error line"))
    with tempfile.TemporaryDirectory(prefix="valdane-script-size-") as folder:
        for name, text in shapes(size).items():
            path = os.path.join(folder, "script.txt")
            with open(path, "w") as f:
                f.write(text)
            peak, wall, code, last = peak_of(binary, path)
            print("%-22s %10.0f %8.1f %6d  %s" % (name, peak, wall, code, last), flush=True)


if __name__ == "__main__":
    main()
