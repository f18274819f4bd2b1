"""Link benchmark: NOP transactions per second from Python beside a raw C loop on the same
pseudo-terminal and beside a plain Python driver loop (the way a pyserial-based driver exchanges a
frame), and the wall and CPU time of one missing reply.

    PYTHONPATH=build/python /usr/bin/python3 bench/link_bench.py [build-dir]

The hosts stay connected for the whole run and take turns in short bursts against the same
instant responder, so that the machine's noise (this is a shared virtual machine, where the
pseudo-terminal's kernel work runs on a worker thread) hits both alike; the figure is the median of
the per-round ratios.
"""
import faulthandler
import os
import resource
import select
import statistics
import subprocess
import sys
import termios
import time

BUILD = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "build")
sys.path.insert(0, os.path.join(BUILD, "python"))
import valdane  # noqa: E402

# The whole run ends by itself: past this many seconds it stops with the stack of every thread.
TIME_LIMIT = 900

BURST = 4000
ROUNDS = 31


def responder(mode="instant"):
    proc = subprocess.Popen([os.path.join(BUILD, "bench_nop_responder"), mode],
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    return proc, proc.stdout.readline().strip()


def stop(proc):
    proc.stdin.close()
    proc.wait(timeout=10)


class PythonDriver:
    """A frame exchange as a plain Python serial driver makes it: the port opened non-blocking in
    raw mode, os.write for the request, select() on the port and an abort pipe, os.read for the
    four reply bytes, then the BIP-4 check and the decoding of the reply."""

    def __init__(self, device):
        self.fd = os.open(device, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        attrs = termios.tcgetattr(self.fd)
        attrs[0] = 0                                  # iflag: raw
        attrs[1] = 0                                  # oflag
        attrs[2] = termios.CS8 | termios.CREAD | termios.CLOCAL
        attrs[3] = 0                                  # lflag
        attrs[4] = attrs[5] = termios.B9600
        attrs[6][termios.VMIN] = 0
        attrs[6][termios.VTIME] = 0
        termios.tcsetattr(self.fd, termios.TCSANOW, attrs)
        self.abort_r, self.abort_w = os.pipe()

    @staticmethod
    def bip4(frame):
        bip8 = (frame[0] & 0x0F) ^ frame[1] ^ frame[2] ^ frame[3]
        return ((bip8 & 0xF0) >> 4) ^ (bip8 & 0x0F)

    def exchange(self, request, timeout=0.25):
        os.write(self.fd, request)
        reply = bytearray()
        deadline = time.monotonic() + timeout
        while len(reply) < 4:
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError("no reply")
            ready, _, _ = select.select([self.fd, self.abort_r], [], [], left)
            if self.fd in ready:
                reply += os.read(self.fd, 4 - len(reply))
        if self.bip4(reply) != reply[0] >> 4:
            raise ValueError("checksum error")
        return ("OK", "XE", "AEA", "CP")[reply[0] & 3], reply[1], reply[2] << 8 | reply[3]

    def close(self):
        for fd in (self.fd, self.abort_r, self.abort_w):
            os.close(fd)


NOP_REQUEST = bytes(4)


def compare(mode):
    """Alternates bursts of the raw loop and of it.nop() against one responder; prints the rates."""
    proc, device = responder(mode)
    raw = subprocess.Popen([os.path.join(BUILD, "bench_raw_nop_loop"), device],
                           stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    os.environ["VALDANE_COM9"] = device
    it = valdane.ITLA()
    assert it.connect(9, 9600) == (9600, "Connected")
    nop = it.nop
    driver = PythonDriver(device)
    exchange = driver.exchange
    raw_rates, our_rates, driver_rates = [], [], []

    def raw_burst():
        raw.stdin.write(f"{BURST}\n")
        raw.stdin.flush()
        raw_rates.append(float(raw.stdout.readline()))

    def nop_burst():
        start = time.perf_counter()
        for _ in range(BURST):
            nop()
        our_rates.append(BURST / (time.perf_counter() - start))

    def driver_burst():
        start = time.perf_counter()
        for _ in range(BURST):
            exchange(NOP_REQUEST)
        driver_rates.append(BURST / (time.perf_counter() - start))

    bursts = [raw_burst, nop_burst, driver_burst]
    try:
        for round_number in range(ROUNDS):
            # Each host goes first as often as the others.
            for i in range(len(bursts)):
                bursts[(round_number + i) % len(bursts)]()
        assert it.nop()[0] == "OK"
    finally:
        it.disconnect()
        driver.close()
        raw.stdin.close()
        raw.wait(timeout=10)
        stop(proc)

    def ratio(rates):
        ratios = [o / r for o, r in zip(rates, raw_rates)]
        q = statistics.quantiles(ratios, n=4)
        return f"{100.0 * statistics.median(ratios):6.1f} % of raw (quartiles {100.0 * q[0]:.1f} % to {100.0 * q[2]:.1f} %)"

    ahead = [o / d for o, d in zip(our_rates, driver_rates)]
    print(f"responder {mode!r} (medians of {ROUNDS} rounds of {BURST} exchanges):")
    print(f"  raw C write/poll/read loop : {statistics.median(raw_rates):8.0f} exchanges/s")
    print(f"  it.nop()                   : {statistics.median(our_rates):8.0f} transactions/s  {ratio(our_rates)}")
    print(f"  Python driver loop         : {statistics.median(driver_rates):8.0f} exchanges/s     {ratio(driver_rates)}")
    print(f"  it.nop() / Python driver   : {100.0 * statistics.median(ahead):8.1f} %")


def main():
    faulthandler.dump_traceback_later(TIME_LIMIT, exit=True)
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
