"""Recording benchmark: the time of one NOP transaction from Python with a recording of the link
running (valdane.record) beside the same transaction unrecorded, in the same process, on the same
pseudo-terminal and instant responder.

    PYTHONPATH=build/python /usr/bin/python3 bench/record_bench.py [build-dir]

The two take turns in short bursts (the machine's noise hits both alike); the figures are the
medians over the rounds of the time per exchange, and of the per-round difference.
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

BUILD = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "build")
sys.path.insert(0, os.path.join(BUILD, "python"))
import valdane  # noqa: E402

BURST = 2000
ROUNDS = 21


def burst(it):
    start = time.perf_counter()
    for _ in range(BURST):
        it.nop()
    return (time.perf_counter() - start) / BURST * 1e6


def main():
    proc = subprocess.Popen([os.path.join(BUILD, "bench_nop_responder"), "instant"],
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    device = proc.stdout.readline().strip()
    os.environ["VALDANE_COM1"] = device
    it = valdane.ITLA()
    assert it.connect(1, 9600)[1] == "Connected"
    plain, recorded, differences = [], [], []
    frames = 0
    with tempfile.TemporaryDirectory() as folder:
        for n in range(ROUNDS + 1):
            bare = burst(it)
            with valdane.record(it, os.path.join(folder, f"round{n}.pcapng")) as recording:
                taped = burst(it)
            frames += recording.frames
            if n == 0:
                continue  # the first round warms up
            plain.append(bare)
            recorded.append(taped)
            differences.append(taped - bare)
    it.disconnect()
    proc.stdin.close()
    proc.wait(timeout=10)
    print(f"NOP exchange, unrecorded: {statistics.median(plain):.1f} us")
    print(f"NOP exchange, recorded:   {statistics.median(recorded):.1f} us ({frames} frames written)")
    print(f"difference per exchange:  {statistics.median(differences):+.1f} us "
          f"(rounds from {min(differences):+.1f} to {max(differences):+.1f} us)")


if __name__ == "__main__":
    main()
