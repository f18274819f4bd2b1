"""Monitor benchmark: how close a monitor sampling back to back (period=0) comes to the link's raw
exchange rate, and the resident memory of a monitor after a million samples.

    PYTHONPATH=build/python /usr/bin/python3 bench/monitor_bench.py [build-dir] [--samples N]

Both hosts talk to the same virtual module (valdane-sim) on a pseudo-terminal and take turns in
short bursts, so that the machine's noise hits both alike: the raw C write/poll/read loop of
link_bench.py (NOP frames), and a monitor of ["oop", "ctemp"] (one exchange each) counted in
exchanges per second. The figure is the median of the per-round ratios.

Memory: a monitor of ["oop"] with the default ring (Monitor.HISTORY samples) runs until it has
taken --samples samples (default 10**6); the resident set is read at points along the way: it
grows until the ring is full and then stays flat.
"""
import faulthandler
import os
import statistics
import subprocess
import sys
import time

args = [a for a in sys.argv[1:] if not a.startswith("--")]
BUILD = args[0] if args else os.path.join(os.path.dirname(__file__), "..", "build")
SAMPLES = int(sys.argv[sys.argv.index("--samples") + 1]) if "--samples" in sys.argv else 10**6
sys.path.insert(0, os.path.join(BUILD, "python"))
import valdane  # noqa: E402

TIME_LIMIT = 1800
ROUNDS = 21
BURST_SECONDS = 0.5


def rss_mib():
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024.0
    return float("nan")


def start_sim():
    proc = subprocess.Popen([os.path.join(BUILD, "valdane-sim"), "--baud", "9600", "--instant"], stdout=subprocess.PIPE, text=True)
    return proc, proc.stdout.readline().strip()


def main():
    faulthandler.dump_traceback_later(TIME_LIMIT, exit=True)
    sim, device = start_sim()
    raw = subprocess.Popen([os.path.join(BUILD, "bench_raw_nop_loop"), device],
                           stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    os.environ["VALDANE_COM9"] = device
    it = valdane.ITLA()
    assert it.connect(9, 9600) == (9600, "Connected")
    raw_rates, monitor_rates, oop_rates = [], [], []
    try:
        # Warm up and size a raw burst to about BURST_SECONDS.
        raw.stdin.write("2000\n")
        raw.stdin.flush()
        burst = max(1000, int(float(raw.stdout.readline()) * BURST_SECONDS))

        def raw_burst():
            raw.stdin.write(f"{burst}\n")
            raw.stdin.flush()
            raw_rates.append(float(raw.stdout.readline()))

        def monitor_burst():
            m = valdane.Monitor(it, ["oop", "ctemp"], period=0)
            # Counted from the first sample on, so that starting the thread is not in the figure.
            while m.samples < 1:
                time.sleep(0.001)
            e0, t0 = m.exchanges, time.perf_counter()
            time.sleep(BURST_SECONDS)
            e1, t1 = m.exchanges, time.perf_counter()
            m.stop()
            monitor_rates.append((e1 - e0) / (t1 - t0))

        def oop_burst():
            oop = it.oop
            t0 = time.perf_counter()
            n = 0
            while time.perf_counter() - t0 < BURST_SECONDS:
                oop()
                n += 1
            oop_rates.append(n / (time.perf_counter() - t0))

        bursts = [raw_burst, monitor_burst, oop_burst]
        for r in range(ROUNDS):
            for i in range(len(bursts)):
                bursts[(r + i) % len(bursts)]()
    finally:
        raw.stdin.close()
        raw.wait(timeout=10)

    def ratio(rates):
        ratios = [o / r for o, r in zip(rates, raw_rates)]
        q = statistics.quantiles(ratios, n=4)
        return f"{100.0 * statistics.median(ratios):6.1f} % of raw (quartiles {100.0 * q[0]:.1f} % to {100.0 * q[2]:.1f} %)"

    print(f"virtual module, medians of {ROUNDS} rounds of {BURST_SECONDS} s:")
    print(f"  raw C write/poll/read loop         : {statistics.median(raw_rates):8.0f} exchanges/s")
    print(f"  Monitor(['oop', 'ctemp'], period=0): {statistics.median(monitor_rates):8.0f} exchanges/s "
          f"({statistics.median(monitor_rates) / 2:.0f} samples/s)  {ratio(monitor_rates)}")
    print(f"  it.oop() loop in Python            : {statistics.median(oop_rates):8.0f} exchanges/s  {ratio(oop_rates)}")

    base = rss_mib()
    m = valdane.Monitor(it, ["oop"], period=0)
    marks = sorted({min(SAMPLES, n) for n in (valdane.Monitor.HISTORY // 2, valdane.Monitor.HISTORY,
                                              2 * valdane.Monitor.HISTORY, SAMPLES // 2, SAMPLES)})
    t0 = time.perf_counter()
    try:
        for mark in marks:
            while m.samples < mark:
                time.sleep(0.05)
            print(f"  after {m.samples:8d} samples: resident {rss_mib():7.1f} MiB "
                  f"(+{rss_mib() - base:.1f} MiB over the connected process), ring holds {m.history}")
    finally:
        m.stop()
        it.disconnect()
        sim.terminate()
        sim.wait(timeout=10)
    print(f"  {m.samples} samples in {time.perf_counter() - t0:.0f} s; status {m.status!r}")


if __name__ == "__main__":
    main()
