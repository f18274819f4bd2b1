"""The host against the wire: the virtual module in the line's time (valdane-sim's default), at 9600
and 115 200 baud, with the raw C loop on the same paced line and the limits of the wire beside.

    /usr/bin/python3 bench/paced_line_bench.py [build-dir] [--quick] [--instant]

1. it.nop() and a monitor's samples (one quantity, period 0) against the raw C write/poll/read loop,
   in rounds that alternate the hosts; medians, and the median of the per-round ratios.
2. it.upgrade() of a 64 KiB image (--quick: 8 KiB) beside the raw C loop that streams the same
   EAR frames: image words per second while streaming, and how near the upgrade's "s left" figure
   came to the time that was really left (progress lines from 10 % to 90 % of the image).
The wire limit is 8 characters of 10 bits per exchange; the paced limit adds the module's
processing time (1 ms). --instant serves the module as before pacing (replies at once).
"""
import faulthandler
import os
import pty
import re
import select
import statistics
import subprocess
import sys
import tempfile
import time
import zlib

args = [a for a in sys.argv[1:] if not a.startswith("--")]
BUILD = args[0] if args else os.path.join(os.path.dirname(__file__), "..", "build")
QUICK = "--quick" in sys.argv
INSTANT = "--instant" in sys.argv
sys.path.insert(0, os.path.join(BUILD, "python"))
import valdane  # noqa: E402

TIME_LIMIT = 1800
ROUNDS = 7
BURST_SECONDS = 1.0
PROCESSING_S = 0.001
IMAGE_BYTES = (8 if QUICK else 64) * 1024
RAW_IMAGE_WORDS = {9600: 2048 if QUICK else 4096, 115200: 4096 if QUICK else 8192}
PROGRESS = re.compile(r"Upgrade: (\d+) of (\d+) words \(\d+ %\), (\d+) words/s, ([\d.]+) s left")


def sim(baud):
    extra = ["--instant"] if INSTANT else []
    proc = subprocess.Popen([os.path.join(BUILD, "valdane-sim"), "--baud", str(baud), "--noise", "0",
                             "--check-ms", "0", *extra], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    return proc, proc.stdout.readline().strip()


def limits(baud):
    wire = baud / 80.0
    return wire, 1.0 / (80.0 / baud + PROCESSING_S)


def ratio_text(ours, raw):
    ratios = [o / r for o, r in zip(ours, raw)]
    return f"{100.0 * statistics.median(ratios):6.1f} % of raw (range {100.0 * min(ratios):.1f} % to {100.0 * max(ratios):.1f} %)"


def exchanges(baud):
    proc, device = sim(baud)
    raw = subprocess.Popen([os.path.join(BUILD, "bench_raw_nop_loop"), device, str(baud)],
                           stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    os.environ["VALDANE_COM9"] = device
    it = valdane.ITLA()
    assert it.connect(9, baud)[1] == "Connected"
    wire, paced = limits(baud)
    burst = max(50, int((wire if INSTANT else paced) * BURST_SECONDS)) if not INSTANT else 4000
    raw_rates, nop_rates, sample_rates = [], [], []

    def raw_burst():
        raw.stdin.write(f"{burst}\n")
        raw.stdin.flush()
        raw_rates.append(float(raw.stdout.readline()))

    def nop_burst():
        nop = it.nop
        start = time.perf_counter()
        for _ in range(burst):
            nop()
        nop_rates.append(burst / (time.perf_counter() - start))

    def monitor_burst():
        m = valdane.Monitor(it, ["oop"], period=0)
        deadline = time.monotonic() + 10
        while m.samples < 1 and time.monotonic() < deadline:
            time.sleep(0.001)
        s0, t0 = m.samples, time.perf_counter()
        time.sleep(BURST_SECONDS)
        s1, t1 = m.samples, time.perf_counter()
        m.stop()
        sample_rates.append((s1 - s0) / (t1 - t0))

    bursts = [raw_burst, nop_burst, monitor_burst]
    try:
        for r in range(ROUNDS):
            for i in range(len(bursts)):
                bursts[(r + i) % len(bursts)]()
    finally:
        it.disconnect()
        raw.stdin.close()
        raw.wait(timeout=30)
        proc.terminate()
        proc.wait(timeout=10)
    print(f"{baud} baud, medians of {ROUNDS} rounds:")
    print(f"  wire limit (8 x 10 bits)   : {wire:8.1f} exchanges/s;  with 1 ms processing: {paced:8.1f}")
    print(f"  raw C write/poll/read loop : {statistics.median(raw_rates):8.1f} exchanges/s  "
          f"({100.0 * statistics.median(raw_rates) / paced:.1f} % of the paced limit)")
    print(f"  it.nop()                   : {statistics.median(nop_rates):8.1f} transactions/s  {ratio_text(nop_rates, raw_rates)}")
    print(f"  monitor, one quantity      : {statistics.median(sample_rates):8.1f} samples/s       {ratio_text(sample_rates, raw_rates)}")


def image(path, size):
    body = b"SIM 9.9.9\0"
    body += bytes((i * 7) & 0xFF for i in range(size - len(body) - 4))
    with open(path, "wb") as f:
        f.write(body + zlib.crc32(body).to_bytes(4, "big"))


UPGRADE = """
import os, sys, time
import valdane
it = valdane.ITLA()
assert it.connect(9, int(sys.argv[1]))[1] == "Connected"
start = time.monotonic()
result = it.upgrade("app", sys.argv[2])
print("result=%s seconds=%f" % (result.replace(" ", "_"), time.monotonic() - start), flush=True)
it.disconnect()
"""


def upgrade(baud, folder):
    path = os.path.join(folder, f"image{baud}.bin")
    image(path, IMAGE_BYTES)
    raw_path = os.path.join(folder, f"raw{baud}.bin")
    image(raw_path, 2 * RAW_IMAGE_WORDS[baud])
    proc, device = sim(baud)
    try:
        # The raw loop first, on its own line: words per second.
        raw = subprocess.Popen([os.path.join(BUILD, "bench_raw_image_loop"), device, raw_path, str(baud)],
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        start = time.perf_counter()
        raw.stdin.write("go\n")
        raw.stdin.flush()
        assert raw.stdout.readline().strip() == "done"
        raw_rate = (os.path.getsize(raw_path) // 2) / (time.perf_counter() - start)
        raw.stdin.close()
        raw.wait(timeout=30)

        # The upgrade, with its progress line on a terminal, each line timed as it comes.
        controller, terminal = pty.openpty()
        env = dict(os.environ, VALDANE_COM9=device, PYTHONPATH=os.path.join(BUILD, "python"))
        run = subprocess.Popen(["/usr/bin/python3", "-c", UPGRADE, str(baud), path], stdout=subprocess.PIPE,
                               stderr=terminal, env=env, text=True)
        os.close(terminal)
        lines, pending = [], b""
        while True:
            ready, _, _ = select.select([controller], [], [], 600)
            if not ready:
                raise SystemExit("the upgrade's progress stopped")
            try:
                chunk = os.read(controller, 4096)
            except OSError:
                break
            if not chunk:
                break
            now = time.monotonic()
            pending += chunk
            *done, pending = re.split(rb"[\r\n]", pending)
            for text in done:
                m = PROGRESS.search(text.decode(errors="replace"))
                if m:
                    lines.append((now, int(m[1]), int(m[2]), float(m[3]), float(m[4])))
        out = run.communicate(timeout=60)[0]
        os.close(controller)
    finally:
        proc.terminate()
        proc.wait(timeout=10)
    # The upgrade prints its own lines on stdout too; the figures are the last line's.
    figures = dict(item.split("=", 1) for item in out.split() if re.match(r"(result|seconds)=", item))
    assert figures["result"] == "Init_Run_OK", out
    if not lines:
        raise SystemExit("no progress lines")
    total = lines[-1][2]
    end = next((t for t, done, *_ in lines if done == total), lines[-1][0])
    first = lines[0]
    streamed = [(t, d) for t, d, *_ in lines]
    rate = (streamed[-1][1] - first[1]) / (streamed[-1][0] - first[0]) if streamed[-1][0] > first[0] else float("nan")
    errors = [abs(left - (end - t)) / (end - t) for t, done, total_, _, left in lines
              if 0.1 <= done / total_ <= 0.9 and end - t > 0]
    wire, paced = limits(baud)
    print(f"upgrade of a {IMAGE_BYTES // 1024} KiB image ({total} words) at {baud} baud:")
    print(f"  whole upgrade              : {float(figures['seconds']):8.1f} s")
    print(f"  wire limit                 : {wire:8.1f} words/s;  with 1 ms processing: {paced:8.1f}")
    print(f"  raw C loop                 : {raw_rate:8.1f} words/s ({os.path.getsize(raw_path) // 2} words)")
    print(f"  it.upgrade() streaming     : {rate:8.1f} words/s  {100.0 * rate / raw_rate:6.1f} % of raw")
    if errors:
        print(f"  time-left estimate error   : median {100.0 * statistics.median(errors):.1f} %, "
              f"worst {100.0 * max(errors):.1f} % ({len(errors)} progress lines from 10 % to 90 %)")


def main():
    faulthandler.dump_traceback_later(TIME_LIMIT, exit=True)
    print(f"virtual module {'at once (--instant)' if INSTANT else 'in the line time'}; load {os.getloadavg()}")
    for baud in (9600, 115200):
        exchanges(baud)
    with tempfile.TemporaryDirectory(prefix="valdane-paced-bench-") as folder:
        for baud in (9600, 115200):
            upgrade(baud, folder)


if __name__ == "__main__":
    main()
