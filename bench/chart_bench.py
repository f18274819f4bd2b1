"""Chart benchmark: how long another Python thread stalls beside the live chart of a busy monitor
whose ring is full.

    /usr/bin/python3 bench/chart_bench.py [build-dir] [--samples N] [--seconds S] [--interval I]

A monitor of ["oop", "ctemp", "lf", "statusF"] (19 columns) samples the virtual module
(valdane-sim) back to back (period=0) until its ring of --samples samples (default 100000) is
full, and goes on sampling. A thread of Python sleeps 1 ms in a loop and records the gaps between
its wake-ups; the longest gap is the longest time it could not run. It is measured for --seconds
(default 15) without a chart, then beside m.plot() of the last 10 minutes (all of the ring), drawn
headless with matplotlib's Agg and updated every --interval seconds (default 0.25).
"""
import faulthandler
import os
import statistics
import subprocess
import sys
import threading
import time

args = [a for a in sys.argv[1:] if not a.startswith("--")]
BUILD = args[0] if args else os.path.join(os.path.dirname(__file__), "..", "build")


def option(name, default, kind):
    return kind(sys.argv[sys.argv.index(name) + 1]) if name in sys.argv else default


SAMPLES = option("--samples", 100000, int)
SECONDS = option("--seconds", 15.0, float)
INTERVAL = option("--interval", 0.25, float)
sys.path.insert(0, os.path.join(BUILD, "python"))
import matplotlib  # noqa: E402

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

import valdane  # noqa: E402

TIME_LIMIT = 900


def gaps_for(seconds):
    """The gaps (s) between the wake-ups of a thread that sleeps 1 ms in a loop."""
    gaps = []

    def sleeper():
        end = time.perf_counter() + seconds
        last = time.perf_counter()
        while last < end:
            time.sleep(0.001)
            now = time.perf_counter()
            gaps.append(now - last)
            last = now
    thread = threading.Thread(target=sleeper, name="sleeper")
    thread.start()
    thread.join(seconds + 60)
    return gaps


def summary(gaps):
    gaps = sorted(gaps)
    p99 = gaps[int(0.99 * (len(gaps) - 1))]
    return (f"longest gap {1000 * gaps[-1]:6.1f} ms, 99th percentile {1000 * p99:5.1f} ms, "
            f"gaps over 50 ms: {sum(g > 0.05 for g in gaps)} of {len(gaps)}")


def main():
    faulthandler.dump_traceback_later(TIME_LIMIT, exit=True)
    sim = subprocess.Popen([os.path.join(BUILD, "valdane-sim"), "--baud", "115200", "--instant"], stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL, text=True)
    os.environ["VALDANE_COM9"] = sim.stdout.readline().strip()
    it = valdane.ITLA()
    assert it.connect(9, 115200) == (115200, "Connected")
    m = valdane.Monitor(it, ["oop", "ctemp", "lf", "statusF"], period=0, history=SAMPLES)
    try:
        t0 = time.perf_counter()
        while m.samples < SAMPLES:
            time.sleep(0.05)
        print(f"monitor of {', '.join(m.quantities)}: ring of {m.history} samples full after "
              f"{time.perf_counter() - t0:.0f} s, sampling on back to back")
        print(f"  without a chart: {summary(gaps_for(SECONDS))}")

        figure = m.plot(minutes=10, interval=INTERVAL)
        draws = []
        canvas = figure.canvas
        draw = canvas.draw

        def timed_draw(*a, **k):
            start = time.perf_counter()
            try:
                return draw(*a, **k)
            finally:
                draws.append(time.perf_counter() - start)
        canvas.draw = timed_draw
        gaps = gaps_for(SECONDS)
        plt.close(figure)
        line = figure.axes[0].get_lines()[0]
        print(f"  beside the chart: {summary(gaps)}")
        print(f"    {len(draws)} chart draws in {SECONDS:g} s (every {INTERVAL:g} s), median draw "
              f"{1000 * statistics.median(draws) if draws else float('nan'):.1f} ms; "
              f"{len(line.get_xdata())} points on the first line")
    finally:
        m.stop()
        it.disconnect()
        sim.terminate()
        sim.wait(timeout=10)


if __name__ == "__main__":
    main()
