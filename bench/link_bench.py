"""Link benchmark: NOP transactions per second from Python beside a raw C loop on the same kind of
pseudo-terminal, and the wall and CPU time of one missing reply.

    PYTHONPATH=build/python /usr/bin/python3 bench/link_bench.py [build-dir]
"""
import os
import resource
import subprocess
import sys
import time

BUILD = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "build")
sys.path.insert(0, os.path.join(BUILD, "python"))
import valdane  # noqa: E402

COUNT = 20000
ROUNDS = 9
# Host and responder share one CPU, for all runs alike: a pseudo-terminal round trip then costs the
# same two context switches every time, instead of depending on where the scheduler put them.
CPU = {0}


def pinned():
    os.sched_setaffinity(0, CPU)


def responder(mode="instant"):
    proc = subprocess.Popen([os.path.join(BUILD, "bench_nop_responder"), mode],
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, preexec_fn=pinned)
    return proc, proc.stdout.readline().strip()


def stop(proc):
    proc.stdin.close()
    proc.wait(timeout=10)


def raw_rate(device):
    out = subprocess.run([os.path.join(BUILD, "bench_raw_nop_loop"), device, str(COUNT)],
                         check=True, capture_output=True, text=True, preexec_fn=pinned).stdout
    return float(out)


def nop_rate(device):
    os.environ["VALDANE_COM9"] = device
    it = valdane.ITLA()
    assert it.connect(9, 9600) == (9600, "Connected")
    nop = it.nop
    start = time.perf_counter()
    for _ in range(COUNT):
        nop()
    rate = COUNT / (time.perf_counter() - start)
    status, _ = it.nop()
    assert status == "OK", status
    it.disconnect()
    return rate


def main():
    pinned()
    proc, device = responder()
    raw, ours = [], []
    try:
        for _ in range(ROUNDS):  # interleaved, so that machine noise hits both alike
            raw.append(raw_rate(device))
            ours.append(nop_rate(device))
    finally:
        stop(proc)
    best_raw, best_ours = max(raw), max(ours)
    print(f"raw C write/poll/read loop : {best_raw:10.0f} exchanges/s (best of {ROUNDS})")
    print(f"it.nop() from Python       : {best_ours:10.0f} transactions/s (best of {ROUNDS})")
    print(f"ratio                      : {100.0 * best_ours / best_raw:10.1f} %")
    ratios = sorted(o / r for o, r in zip(ours, raw))
    print(f"median of per-round ratios : {100.0 * ratios[len(ratios) // 2]:10.1f} %")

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
          f"{cpu * 1000:.2f} ms CPU ({100.0 * cpu / wall:.3f} %), status {status!r}")


if __name__ == "__main__":
    main()
