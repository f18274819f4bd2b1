"""Tango device server benchmark: a read of `output_power` through valdane-tango beside a direct
`it.oop()` on an identical virtual module in the same run (the time Tango adds per read), and
16 devices of one server (16 virtual modules) read by 1, 4 and 16 client processes at once
(aggregate reads per second, the slowest read).

    PYTHONPATH=build/python /usr/bin/python3 bench/tango_bench.py [build-dir]

The direct and the Tango reads take turns in short bursts, so that the machine's noise hits both
alike; the figure is the median of the per-round differences.
"""
import faulthandler
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

BUILD = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "build")
sys.path.insert(0, os.path.join(BUILD, "python"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "python"))
os.environ.setdefault("VALDANE_BUILD_DIR", BUILD)
import tango  # noqa: E402
import valdane  # noqa: E402
from conftest import Simulator  # noqa: E402
from tango_parts import ServerProcess, device_file, free_port, until  # noqa: E402

# The whole run ends by itself: past this many seconds it stops with the stack of every thread.
TIME_LIMIT = 600
BURST = 200
ROUNDS = 15
DEVICES = 16
CLIENT_SECONDS = 5.0

CLIENT = r"""
import json, sys, time, tango
port, names, seconds = int(sys.argv[1]), sys.argv[2].split(","), float(sys.argv[3])
proxies = [tango.DeviceProxy("tango://127.0.0.1:%d/%s#dbase=no" % (port, n)) for n in names]
for p in proxies:
    p.output_power
start = time.perf_counter(); reads = 0; slowest = 0.0; i = 0
while time.perf_counter() - start < seconds:
    t = time.perf_counter()
    proxies[i % len(proxies)].output_power
    slowest = max(slowest, time.perf_counter() - t); reads += 1; i += 1
print(json.dumps({"reads": reads, "seconds": time.perf_counter() - start, "slowest": slowest}))
"""


def per_read(call, count):
    start = time.perf_counter()
    for _ in range(count):
        call()
    return (time.perf_counter() - start) / count


def main():
    faulthandler.dump_traceback_later(TIME_LIMIT, exit=True)
    sims = [Simulator("--baud", "115200") for _ in range(DEVICES + 1)]
    folder = tempfile.mkdtemp(prefix="valdane-tango-bench-")
    names = ["bench/laser/%d" % i for i in range(1, DEVICES + 1)]
    props = []
    for name, sim in zip(names, sims[1:]):
        props += [(name, "Port", sim.device), (name, "Baud", 115200)]
    path = os.path.join(folder, "devices.txt")
    with open(path, "w") as f:
        f.write(device_file("valdane-tango/bench/DEVICE/ValdaneLaser: " + ", ".join(names), props))
    port = free_port()
    server = ServerProcess(["bench", "-file=" + path, "-ORBendPoint", "giop:tcp:127.0.0.1:%d" % port],
                           dict(os.environ), folder)
    try:
        proxy = tango.DeviceProxy("tango://127.0.0.1:%d/%s#dbase=no" % (port, names[0]))
        server.wait_ready(proxy)
        until(lambda: proxy.state() != tango.DevState.UNKNOWN, what="the first device connected")
        os.environ["VALDANE_COM1"] = sims[0].device
        it = valdane.ITLA()
        it.connect(1, 115200)
        direct, through = [], []
        for _ in range(ROUNDS):
            direct.append(per_read(it.oop, BURST))
            through.append(per_read(lambda: proxy.output_power, BURST))
        added = statistics.median(t - d for t, d in zip(through, direct))
        print("one read of output_power, median of %d rounds of %d:" % (ROUNDS, BURST))
        print("  direct it.oop():          %8.3f ms" % (statistics.median(direct) * 1e3))
        print("  through valdane-tango:    %8.3f ms" % (statistics.median(through) * 1e3))
        print("  added by Tango:           %8.3f ms per read" % (added * 1e3))
        it.disconnect()
        print("%d devices on one server, clients reading output_power round-robin for %.0f s:" %
              (DEVICES, CLIENT_SECONDS))
        for clients in (1, 4, 16):
            procs = []
            for c in range(clients):
                mine = names[c % DEVICES:] + names[:c % DEVICES]
                procs.append(subprocess.Popen(["/usr/bin/python3", "-c", CLIENT, str(port), ",".join(mine),
                                               str(CLIENT_SECONDS)], stdout=subprocess.PIPE, text=True))
            results = [json.loads(p.communicate(timeout=120)[0]) for p in procs]
            rate = sum(r["reads"] / r["seconds"] for r in results)
            slowest = max(r["slowest"] for r in results)
            print("  %2d clients: %8.0f reads/s in all, slowest read %6.1f ms" % (clients, rate, slowest * 1e3))
    finally:
        server.stop()
        for sim in sims:
            sim.stop()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
