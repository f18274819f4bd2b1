#!/usr/bin/python3
"""Python in the programs: the speed of pure Python code in valdane-run beside /usr/bin/python3,
and the start-up of valdane-run on a one-line script beside `python3 -c "import valdane"`.

    /usr/bin/python3 bench/python_speed_bench.py [build-dir]

Pure Python: the same loop (integer arithmetic, a dict, a list, string formatting and calls) runs
in both, in rounds that alternate which goes first; the figure is the median of the per-round
ratios of python3's time to valdane-run's (100 % is python3's speed).
Start-up: the wall time of whole processes, alternating, medians: valdane-run of a script whose one
line is `x = 1` (no port, no simulator) beside python3 -c "import valdane" with the build's module.
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

BUILD = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "build")
PYTHON = "/usr/bin/python3"
ROUNDS = 11
START_ROUNDS = 41

# The loop both run; it prints the least CPU time of its thread of seven runs (the machine is shared).
WORK = """
import time
def work(n):
    table = {}
    out = []
    total = 0
    for i in range(n):
        total += (i * 7) % 13
        table[i & 1023] = total
        if i % 97 == 0:
            out.append("%d:%d" % (i, total))
    return total, len(out), len(table)
best = None
for _ in range(7):
    start = time.thread_time()
    work(1_000_000)
    spent = time.thread_time() - start
    best = spent if best is None else min(best, spent)
print("seconds=%f" % best)
"""


def seconds(output):
    for line in output.split():
        if line.startswith("seconds="):
            return float(line.split("=")[1])
    raise SystemExit("no figure in:\n" + output)


def run(argv, env=None):
    done = subprocess.run(argv, capture_output=True, text=True, timeout=300, env=env)
    if done.returncode != 0:
        raise SystemExit(f"{argv[0]} failed:\n{done.stdout}\n{done.stderr[-3000:]}")
    return done.stdout


def main():
    run_binary = os.path.join(BUILD, "valdane-run")
    env = dict(os.environ, PYTHONPATH=os.path.join(BUILD, "python"))
    with tempfile.TemporaryDirectory(prefix="valdane-python-bench-") as folder:
        work = os.path.join(folder, "work.py")
        with open(work, "w") as f:
            f.write(WORK)
        script = os.path.join(folder, "work.txt")
        with open(script, "w") as f:
            f.write(f"exec(open(\"{work}\").read())\n")
        one_line = os.path.join(folder, "one_line.txt")
        with open(one_line, "w") as f:
            f.write("x = 1\n")

        ratios, ours, theirs = [], [], []
        for round_number in range(ROUNDS):
            hosts = [lambda: seconds(run([run_binary, "--tick", "0", script])),
                     lambda: seconds(run([PYTHON, work]))]
            if round_number % 2:
                hosts.reverse()
            a, b = (h() for h in hosts)
            ours_s, theirs_s = (b, a) if round_number % 2 else (a, b)
            ours.append(ours_s)
            theirs.append(theirs_s)
            ratios.append(theirs_s / ours_s)
        print(f"pure Python loop (medians of {ROUNDS} rounds):")
        print(f"  /usr/bin/python3 : {statistics.median(theirs):.3f} s")
        print(f"  valdane-run      : {statistics.median(ours):.3f} s   "
              f"{100.0 * statistics.median(ratios):.1f} % of python3's speed "
              f"(range {100.0 * min(ratios):.1f} % to {100.0 * max(ratios):.1f} %)")

        def timed(argv, environment=None):
            start = time.perf_counter()
            run(argv, environment)
            return time.perf_counter() - start

        starts, imports = [], []
        for round_number in range(START_ROUNDS):
            pair = [lambda: starts.append(timed([run_binary, "--tick", "0", one_line])),
                    lambda: imports.append(timed([PYTHON, "-c", "import valdane"], env))]
            if round_number % 2:
                pair.reverse()
            for host in pair:
                host()
        s, i = statistics.median(starts), statistics.median(imports)
        print(f"start-up (medians of {START_ROUNDS} processes each):")
        print(f"  python3 -c 'import valdane' : {1000 * i:.1f} ms")
        print(f"  valdane-run one-line script : {1000 * s:.1f} ms   {s / i:.2f}x")


if __name__ == "__main__":
    main()
