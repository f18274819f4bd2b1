"""Where a host's time per exchange goes: the host's own time between a reply and its next request
(the "gap"), measured alike in the raw C loop, in it.nop() and in the plain Python driver loop, and
what memory costs right after a wake-up for a reply.

    PYTHONPATH=build/python /usr/bin/python3 bench/host_gap_bench.py [build-dir]

1. and 2. Each host runs alone under bench_host_gap_probe.so (LD_PRELOAD), which times the span
   from the end of the reply's read to the start of the next request's write (the gap: the host's
   own code, from returning the reply to its caller to the next call), and the span from that write
   to the end of the next reply's read (the line's part, which also holds what the host does
   between its wake-up and its read). Against an instant responder on a pseudo-terminal, and
   through Debian's ser2net on loopback (socket://). The gap is steady from run to run; the line's
   part depends on where the scheduler puts the processes, so compare it within one run only.
3. Wake-up: a chain through 64 and 256 cache lines walked right after each reply and again at once.
   A host pays the first figure's rate for every cache line that its code and data touch between
   a reply and the next request.

The exchange rates themselves come from link_bench.py and network_bench.py.
"""
import faulthandler
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

BUILD = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "build")
sys.path.insert(0, os.path.join(BUILD, "python"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from link_bench import responder, stop  # noqa: E402
from network_bench import SER2NET, free_port, listening  # noqa: E402

TIME_LIMIT = 900  # the run stops by itself past this many seconds, with the stack of every thread
ROUNDS = 5
GAP_EXCHANGES = 10000
PROBE = os.path.join(BUILD, "bench_host_gap_probe.so")

# The two Python hosts, each run as a process of its own: argv is the port and the count.
NOP_HOST = """
import os, sys
import valdane
os.environ["VALDANE_COM9"] = sys.argv[1]
it = valdane.ITLA()
assert it.connect(9, 9600)[1] == "Connected"
nop = it.nop
for _ in range(int(sys.argv[2])):
    nop()
it.disconnect()
"""
DRIVER_HOST = """
import sys
from link_bench import NOP_REQUEST, PythonDriver
driver = PythonDriver(sys.argv[1])
exchange = driver.exchange
for _ in range(int(sys.argv[2])):
    exchange(NOP_REQUEST)
driver.close()
"""


def gap_of(command, env_extra=None, stdin_text=None):
    """Runs one host under the probe; returns (gap median, gap p90, line median) in microseconds."""
    with tempfile.NamedTemporaryFile("r", suffix=".gap") as out:
        env = dict(os.environ, LD_PRELOAD=PROBE, VALDANE_GAP_FILE=out.name, **(env_extra or {}))
        subprocess.run(command, env=env, input=stdin_text, text=True, check=True, timeout=300,
                       stdout=subprocess.DEVNULL)
        fields = out.read().split()
    gap, gap90, line, _ = (int(v) for v in fields)
    return gap / 1e3, gap90 / 1e3, line / 1e3


def python_env():
    here = os.path.dirname(os.path.abspath(__file__))
    return {"PYTHONPATH": os.pathsep.join([os.path.join(BUILD, "python"), here])}


def measure(hosts):
    """Runs each host alone under the probe, ROUNDS times in turn; medians of each span."""
    spans = {name: [] for name, _, _, _ in hosts}
    for _ in range(ROUNDS):
        for name, command, env, stdin_text in hosts:
            spans[name].append(gap_of(command, env, stdin_text))
    return {name: tuple(statistics.median(v[i] for v in got) for i in range(3)) for name, got in spans.items()}


def print_spans(title, figures):
    print(title)
    for name, (gap, gap90, line) in figures.items():
        print(f"  {name:22s}: gap {gap:6.2f} us (90th percentile {gap90:6.2f} us), line {line:7.2f} us")


def gaps_on_pty(device):
    env = python_env()
    count = f"{GAP_EXCHANGES}\n"
    raw = os.path.join(BUILD, "bench_raw_nop_loop")
    hosts = [("raw C loop", [raw, device], None, count)]
    hosts.append(("it.nop()", [sys.executable, "-c", NOP_HOST, device, str(GAP_EXCHANGES)], env, None))
    hosts.append(("Python driver loop", [sys.executable, "-c", DRIVER_HOST, device, str(GAP_EXCHANGES)], env, None))
    print_spans(f"1. an instant responder on a pseudo-terminal (medians of {ROUNDS} runs of {GAP_EXCHANGES}):",
                measure(hosts))


def gaps_over_ser2net(device):
    if not os.path.exists(SER2NET):
        print("  (ser2net is not installed: the network part is left out)")
        return
    port = free_port()
    workdir = tempfile.mkdtemp(prefix="valdane-gap-bench-")
    config = os.path.join(workdir, "ser2net.yaml")
    with open(config, "w") as f:
        f.write("%YAML 1.1\n---\n")
        f.write(f"connection: &line\n  accepter: tcp(nodelay),127.0.0.1,{port}\n"
                f"  connector: serialdev,{device},9600n81,local\n  options:\n    chardelay: false\n")
    server = subprocess.Popen([SER2NET, "-n", "-u", "-c", config], stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + 10
        while not listening([port]):
            if time.monotonic() > deadline or server.poll() is not None:
                raise RuntimeError("ser2net did not start")
            time.sleep(0.01)
        hosts = [("raw C TCP loop", [os.path.join(BUILD, "bench_raw_tcp_nop_loop"), "127.0.0.1", str(port)], None,
                  f"{GAP_EXCHANGES}\n0\n"),
                 ("it.nop() socket://", [sys.executable, "-c", NOP_HOST, f"socket://127.0.0.1:{port}",
                                         str(GAP_EXCHANGES)], python_env(), None)]
        print_spans(f"2. the same responder behind ser2net on loopback (medians of {ROUNDS} runs of {GAP_EXCHANGES}):",
                    measure(hosts))
    finally:
        server.terminate()
        server.wait(timeout=10)
        shutil.rmtree(workdir, ignore_errors=True)


def wake_cost(device):
    print("3. memory right after a wake-up for a reply (medians of 20000 exchanges):")
    for lines in (64, 256):
        out = subprocess.run([os.path.join(BUILD, "bench_wake_cache_probe"), device, str(lines)],
                             capture_output=True, text=True, check=True, timeout=300).stdout.split()
        cold, warm = float(out[0]), float(out[1])
        print(f"  {lines:3d} cache lines: {cold:6.2f} us right after the reply, {warm:6.2f} us at once again "
              f"({1000.0 * cold / lines:.0f} against {1000.0 * warm / lines:.0f} ns a line)")


def main():
    faulthandler.dump_traceback_later(TIME_LIMIT, exit=True)
    proc, device = responder()
    try:
        gaps_on_pty(device)
        gaps_over_ser2net(device)
        wake_cost(device)
    finally:
        stop(proc)


if __name__ == "__main__":
    main()
