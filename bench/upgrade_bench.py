"""Upgrade and bridge benchmark.

    PYTHONPATH=build/python /usr/bin/python3 bench/upgrade_bench.py [build-dir]

1. Image streaming: it.upgrade() against a raw C loop that sends the same EAR frames, both to one
   instant responder on a pseudo-terminal, taking turns round by round. The responder times the
   image frames itself (first to last), so the fixed pauses of the upgrade (the flush, the pause
   after the run step) do not count; the figure is the median of the per-round ratios.
2. The bridge: it.nop() through an instant chassis controller against a raw C loop exchanging the
   same frame line and reply line, alternating bursts; median of the per-round ratios.
"""
import contextlib
import io
import faulthandler
import os
import statistics
import subprocess
import sys
import tempfile
import time

BUILD = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "build")
sys.path.insert(0, os.path.join(BUILD, "python"))
import valdane  # noqa: E402

# The whole run ends by itself: past this many seconds it stops with the stack of every thread.
TIME_LIMIT = 900

IMAGE_WORDS = 20000
UPGRADE_ROUNDS = 9
BRIDGE_BURST = 2000
BRIDGE_ROUNDS = 21


def start(name, *args):
    proc = subprocess.Popen([os.path.join(BUILD, name), *args],
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    return proc


def finish(proc):
    proc.stdin.close()
    proc.wait(timeout=10)


def ask(proc, line="go"):
    proc.stdin.write(line + "\n")
    proc.stdin.flush()
    return proc.stdout.readline().split()


def report(title, ours, raw, unit):
    ratios = [o / r for o, r in zip(ours, raw)]
    q = statistics.quantiles(ratios, n=4)
    print(title)
    print(f"  raw C loop                 : {statistics.median(raw):10.0f} {unit} (median of {len(raw)} rounds)")
    print(f"  valdane                    : {statistics.median(ours):10.0f} {unit}")
    print(f"  ratio, median of rounds    : {100.0 * statistics.median(ratios):10.1f} %  "
          f"(quartiles {100.0 * q[0]:.1f} % to {100.0 * q[2]:.1f} %)")


def upgrade_streaming():
    responder = start("bench_download_responder")
    device = responder.stdout.readline().strip()
    with tempfile.NamedTemporaryFile(suffix=".bin", delete=False) as f:
        f.write(bytes((i * 7) & 0xFF for i in range(2 * IMAGE_WORDS)))
        image = f.name
    raw = start("bench_raw_image_loop", device, image)
    os.environ["VALDANE_COM9"] = device
    it = valdane.ITLA()
    assert it.connect(9, 9600) == (9600, "Connected")
    ours, theirs = [], []
    try:
        for _ in range(UPGRADE_ROUNDS):
            ask(raw)
            frames, seconds = ask(responder)
            assert int(frames) == IMAGE_WORDS
            theirs.append(IMAGE_WORDS / float(seconds))
            with contextlib.redirect_stdout(io.StringIO()):
                assert it.upgrade("app", image) == "Init_Run OK"
            frames, seconds = ask(responder)
            assert int(frames) == IMAGE_WORDS
            ours.append(IMAGE_WORDS / float(seconds))
    finally:
        it.disconnect()
        finish(raw)
        finish(responder)
        os.unlink(image)
    report(f"image streaming, {IMAGE_WORDS} words:", ours, theirs, "words/s")


def bridge_nop():
    controller = start("bench_bridge_responder")
    device = controller.stdout.readline().strip()
    raw = start("bench_raw_bridge_loop", device)
    os.environ["VALDANE_COM9"] = device
    it = valdane.ITLA()
    assert it.connectCalvix(9) == (115200, "Calvix/Orlo Connected")
    nop = it.nop
    ours, theirs = [], []
    try:
        for _ in range(BRIDGE_ROUNDS):
            theirs.append(float(ask(raw, str(BRIDGE_BURST))[0]))
            begin = time.perf_counter()
            for _ in range(BRIDGE_BURST):
                nop()
            ours.append(BRIDGE_BURST / (time.perf_counter() - begin))
        assert it.nop()[0] == "OK"
    finally:
        it.disconnect()
        finish(raw)
        finish(controller)
    report("bridge, it.nop() against the raw frame-line exchange:", ours, theirs, "exchanges/s")


if __name__ == "__main__":
    faulthandler.dump_traceback_later(TIME_LIMIT, exit=True)
    upgrade_streaming()
    bridge_nop()
