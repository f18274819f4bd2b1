"""Amplifier benchmark: the wall time of one amplifier query against the virtual amplifier, beside
the fixed 0.5 s that the query waits before it reads the reply. The difference is what a query costs
beyond the wait (writing the command, reading and parsing the reply).

    PYTHONPATH=build/python /usr/bin/python3 bench/amplifier_bench.py [build-dir]
"""
import faulthandler
import os
import statistics
import subprocess
import sys
import time

BUILD = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "build")
sys.path.insert(0, os.path.join(BUILD, "python"))
import valdane  # noqa: E402

# The whole run ends by itself: past this many seconds it stops with the stack of every thread.
TIME_LIMIT = 300

QUERIES = 20
WAIT = 0.5


def main():
    faulthandler.dump_traceback_later(TIME_LIMIT, exit=True)
    sim = subprocess.Popen([os.path.join(BUILD, "valdane-sim"), "--amplifier", "--instant"],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        os.environ["VALDANE_COM3"] = sim.stdout.readline().strip()
        it = valdane.ITLA()
        it.connectAmbrel(3)
        for name in ("AmbrelWavelength", "AmbrelPower", "AmbrelSerial"):
            query = getattr(it, name)
            times = []
            for _ in range(QUERIES):
                start = time.perf_counter()
                query()
                times.append(time.perf_counter() - start)
            extra = [1000 * (t - WAIT) for t in times]
            print(f"{name}: median {statistics.median(times):.4f} s over {QUERIES} queries; beyond the 0.5 s wait: "
                  f"median {statistics.median(extra):.2f} ms, min {min(extra):.2f} ms, max {max(extra):.2f} ms")
        it.disconnect()
    finally:
        sim.terminate()
        sim.wait(timeout=10)


if __name__ == "__main__":
    main()
