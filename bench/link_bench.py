"""Link benchmark: NOP transactions per second from Python beside a raw C loop on the same
pseudo-terminal, and the wall and CPU time of one missing reply.

    PYTHONPATH=build/python /usr/bin/python3 bench/link_bench.py [build-dir]

Both hosts stay connected for the whole run and take turns in short bursts against the same
instant responder, so that the machine's noise (this is a shared virtual machine, where the
pseudo-terminal's kernel work runs on a worker thread) hits both alike; the figure is the median of
the per-round ratios.
"""
import os
import resource
import statistics
import subprocess
import sys
import time

BUILD = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "build")
sys.path.insert(0, os.path.join(BUILD, "python"))
import valdane  # noqa: E402

BURST = 4000
ROUNDS = 31


def responder(mode="instant"):
    proc = subprocess.Popen([os.path.join(BUILD, "bench_nop_responder"), mode],
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    return proc, proc.stdout.readline().strip()


def stop(proc):
    proc.stdin.close()
    proc.wait(timeout=10)


def compare(mode):
    """Alternates bursts of the raw loop and of it.nop() against one responder; prints the rates."""
    proc, device = responder(mode)
    raw = subprocess.Popen([os.path.join(BUILD, "bench_raw_nop_loop"), device],
                           stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    os.environ["VALDANE_COM9"] = device
    it = valdane.ITLA()
    assert it.connect(9, 9600) == (9600, "Connected")
    nop = it.nop
    raw_rates, our_rates = [], []
    try:
        for _ in range(ROUNDS):
            raw.stdin.write(f"{BURST}\n")
            raw.stdin.flush()
            raw_rates.append(float(raw.stdout.readline()))
            start = time.perf_counter()
            for _ in range(BURST):
                nop()
            our_rates.append(BURST / (time.perf_counter() - start))
        assert it.nop()[0] == "OK"
    finally:
        it.disconnect()
        raw.stdin.close()
        raw.wait(timeout=10)
        stop(proc)
    ratios = [o / r for o, r in zip(our_rates, raw_rates)]
    q = statistics.quantiles(ratios, n=4)
    print(f"responder {mode!r}:")
    print(f"  raw C write/poll/read loop : {statistics.median(raw_rates):10.0f} exchanges/s (median of {ROUNDS} bursts)")
    print(f"  it.nop() from Python       : {statistics.median(our_rates):10.0f} transactions/s")
    print(f"  ratio, median of rounds    : {100.0 * statistics.median(ratios):10.1f} %  "
          f"(quartiles {100.0 * q[0]:.1f} % to {100.0 * q[2]:.1f} %)")


def main():
    # "instant": the responder sleeps in poll() between frames, so a host that writes its next
    # frame within nanoseconds of the reply finds it still awake; "spin": the responder never
    # sleeps, as a module's controller does not, and both hosts meet the same latency.
    compare("instant")
    compare("spin")

    proc, device = responder("silent")
    try:
        os.environ["VALDANE_COM9"] = device
        it = valdane.ITLA()
        it.connect(9, 9600)
        r0, t0 = resource.getrusage(resource.RUSAGE_SELF), time.perf_counter()
        status, _ = it.register(valdane.Register(valdane.CHANNEL))
        t1, r1 = time.perf_counter(), resource.getrusage(resource.RUSAGE_SELF)
        it.disconnect()
    finally:
        stop(proc)
    cpu = (r1.ru_utime - r0.ru_utime) + (r1.ru_stime - r0.ru_stime)
    wall = t1 - t0
    print(f"missing reply              : {wall:.4f} s wall ({100.0 * (wall - 2.0) / 2.0:+.2f} % of 2.0 s), "
          f"{cpu * 1000:.2f} ms CPU ({100.0 * cpu / wall:.3f} % of the wall time), status {status!r}")


if __name__ == "__main__":
    main()
