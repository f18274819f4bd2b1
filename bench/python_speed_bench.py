#!/usr/bin/python3
"""Python in the programs: the speed of pure Python code in valdane-run (and in the console, when
there is a display) beside /usr/bin/python3, and the start-up of valdane-run on a one-line script
beside `python3 -c "import valdane"`.

    /usr/bin/python3 bench/python_speed_bench.py [build-dir] [--instructions]
    xvfb-run -a /usr/bin/python3 bench/python_speed_bench.py build     (with the console's figure)

Pure Python: the same loop (integer arithmetic, a dict, a list, string formatting and calls) runs
in each host, in rounds that alternate which goes first; each process reports the least CPU time
of its thread of several runs of the loop, and the figure is the median of the per-round ratios
of python3's time to the host's (100 % is python3's speed). Beside the programs runs Python's own
main linked from the same static libpython as they are (build/bench_static_python): what the
library itself gives, so that the programs' own share shows apart from the library's.
--instructions adds the instructions that one pass of the loop executes in each host, counted by
valgrind (free of the machine's noise): the loop at two lengths, the difference per pass.
Start-up: the wall time of whole processes, alternating, medians: valdane-run of a script whose one
line is `x = 1` (no port, no simulator) beside python3 -c "import valdane" with the build's module.
The machine's load average is printed with the figures: compare ratios of one run.
"""
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ARGS = [a for a in sys.argv[1:] if not a.startswith("--")]
INSTRUCTIONS = "--instructions" in sys.argv[1:]
BUILD = ARGS[0] if ARGS else os.path.join(os.path.dirname(__file__), "..", "build")
PYTHON = "/usr/bin/python3"
ROUNDS = 15
START_ROUNDS = 41
LOOP = 3_000_000  # about 0.25 s a run: long beside the clock's and the scheduler's grain
REPEATS = 5
# Loop lengths for the instruction count (valgrind runs about fifty times slower).
COUNTED = (200_000, 400_000)

# The loop every host runs; it prints the least CPU time of its thread of REPEATS runs (the
# machine is shared), into the file VALDANE_BENCH_OUT when that is set (the console has no stdout).
WORK = """
import os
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
for _ in range(int(os.environ["VALDANE_BENCH_REPEATS"])):
    start = time.thread_time()
    work(int(os.environ["VALDANE_BENCH_LOOP"]))
    spent = time.thread_time() - start
    best = spent if best is None else min(best, spent)
figure = "seconds=%f" % best
if os.environ.get("VALDANE_BENCH_OUT"):
    with open(os.environ["VALDANE_BENCH_OUT"], "w") as f:
        f.write(figure + "\\n")
    raise SystemExit(0)
print(figure)
"""


def seconds(output):
    for word in output.split():
        if word.startswith("seconds="):
            return float(word.split("=")[1])
    raise SystemExit("no figure in:\n" + output)


def run(argv, env=None):
    done = subprocess.run(argv, capture_output=True, text=True, timeout=300, env=env)
    if done.returncode != 0:
        raise SystemExit(f"{argv[0]} failed:\n{done.stdout}\n{done.stderr[-3000:]}")
    return done.stdout


def load():
    return "load average %.2f %.2f %.2f" % os.getloadavg()


def loop_hosts(folder):
    """name -> function(loop, repeats) giving the command line and environment that run the loop
    in that host, and the file that then holds its figure (None: standard output)."""
    work = os.path.join(folder, "work.py")
    with open(work, "w") as f:
        f.write(WORK)
    script = os.path.join(folder, "work.txt")
    with open(script, "w") as f:
        f.write(f"exec(open(\"{work}\").read())\n")

    def env(loop, repeats, **more):
        return dict(os.environ, VALDANE_BENCH_LOOP=str(loop), VALDANE_BENCH_REPEATS=str(repeats), **more)

    hosts = {
        "/usr/bin/python3": lambda n, r: ([PYTHON, work], env(n, r), None),
        "valdane-run": lambda n, r: ([os.path.join(BUILD, "valdane-run"), "--tick", "0", script], env(n, r), None),
    }
    console = os.path.join(BUILD, "valdane-cli")
    if os.environ.get("DISPLAY") and os.path.exists(console):
        # The start-up file runs the loop on the console's statement thread and ends the program.
        figure = os.path.join(folder, "console.txt")
        hosts["console"] = lambda n, r: (
            [console], env(n, r, PYTHONSTARTUP=work, VALDANE_BENCH_OUT=figure, NO_AT_BRIDGE="1"), figure)
    reference = os.path.join(BUILD, "bench_static_python")
    if os.path.exists(reference):
        hosts["static library"] = lambda n, r: ([reference, work], env(n, r), None)
    return hosts


def loop_seconds(host):
    argv, env, figure = host(LOOP, REPEATS)
    output = run(argv, env)
    if figure:
        with open(figure) as f:
            output = f.read()
    return seconds(output)


def speed(hosts):
    names = list(hosts)
    times = {name: [] for name in names}
    ratios = {name: [] for name in names[1:]}
    for round_number in range(ROUNDS):
        order = names if round_number % 2 == 0 else names[::-1]
        spent = {name: loop_seconds(hosts[name]) for name in order}
        for name in names:
            times[name].append(spent[name])
        for name in names[1:]:
            ratios[name].append(spent[names[0]] / spent[name])
    print(f"pure Python loop (medians of {ROUNDS} rounds, each the least CPU time of {REPEATS} runs "
          f"of {LOOP} passes; {load()}):")
    print(f"  /usr/bin/python3 : {statistics.median(times[names[0]]):.3f} s")
    for name in names[1:]:
        r = ratios[name]
        print(f"  {name:<16} : {statistics.median(times[name]):.3f} s   "
              f"{100.0 * statistics.median(r):.1f} % of python3's speed "
              f"(range {100.0 * min(r):.1f} % to {100.0 * max(r):.1f} %)")
    if "console" not in hosts:
        print("  console          : not measured (no display: run under xvfb-run for it)")
    if "static library" in hosts:
        print("  (static library: Python's own main linked from the programs' libpython3.11.a as they are)")


def counted_instructions(host, loop):
    """The instructions of one run of the loop in the host, whole process, under valgrind."""
    argv, env, _ = host(loop, 1)
    done = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null", *argv],
                          capture_output=True, text=True, timeout=600, env=env)
    found = re.search(r"Collected : (\d+)", done.stderr)
    if done.returncode != 0 or not found:
        raise SystemExit(f"valgrind {argv[0]} failed:\n{done.stderr[-3000:]}")
    return int(found.group(1))


def instructions(hosts):
    if not shutil.which("valgrind"):
        print("instructions: not counted (no valgrind)")
        return
    counts = {}
    for name, host in hosts.items():
        if name == "console":
            continue  # the window's own work would count too
        short, long = (counted_instructions(host, n) for n in COUNTED)
        counts[name] = (long - short) / (COUNTED[1] - COUNTED[0])
    base = counts["/usr/bin/python3"]
    print("instructions per pass of the loop (valgrind; the same in every run):")
    for name, count in counts.items():
        beside = "" if name == "/usr/bin/python3" else f"   {100.0 * count / base - 100.0:+5.1f} % beside python3"
        print(f"  {name:<16} : {count:8.1f}{beside}")


def start_up(folder):
    run_binary = os.path.join(BUILD, "valdane-run")
    env = dict(os.environ, PYTHONPATH=os.path.join(BUILD, "python"))
    one_line = os.path.join(folder, "one_line.txt")
    with open(one_line, "w") as f:
        f.write("x = 1\n")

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
    print(f"start-up (medians of {START_ROUNDS} processes each; {load()}):")
    print(f"  python3 -c 'import valdane' : {1000 * i:.1f} ms")
    print(f"  valdane-run one-line script : {1000 * s:.1f} ms   {s / i:.2f}x")


def main():
    with tempfile.TemporaryDirectory(prefix="valdane-python-bench-") as folder:
        hosts = loop_hosts(folder)
        speed(hosts)
        if INSTRUCTIONS:
            instructions(hosts)
        start_up(folder)


if __name__ == "__main__":
    main()
