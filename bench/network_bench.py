"""Network port benchmark: it.nop() over socket:// through Debian's ser2net beside a raw C TCP loop
through the same ser2net, and it.nop() over rfc2217:// beside the same loop; the exchange rate as a
share of the raw loop's, and the median and 99th-percentile exchange times (a batching stall
shows as a 99th percentile far above the median, and as a longest exchange of tens of
milliseconds, a delayed acknowledgement's time). One line with ser2net's default chardelay shows
what that setting costs each exchange.

    PYTHONPATH=build/python /usr/bin/python3 bench/network_bench.py [build-dir]

Each host has an instant responder on a pseudo-terminal of its own behind its own accepter of one
ser2net process on loopback, stays connected for the whole run, and the hosts take turns in short
bursts, so that the machine's noise hits all alike; the share is the median of the per-round ratios.
"""
import faulthandler
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

BUILD = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "build")
sys.path.insert(0, os.path.join(BUILD, "python"))
import valdane  # noqa: E402

TIME_LIMIT = 600  # the run stops by itself past this many seconds, with the stack of every thread
BURST = 2000
SLOW_BURST = 200  # the line with chardelay on costs milliseconds per exchange
ROUNDS = 21
SER2NET = shutil.which("ser2net") or "/usr/sbin/ser2net"


def responder():
    proc = subprocess.Popen([os.path.join(BUILD, "bench_nop_responder"), "instant"],
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    return proc, proc.stdout.readline().strip()


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def listening(ports):
    found = set()
    with open("/proc/net/tcp") as f:
        for line in f.readlines()[1:]:
            fields = line.split()
            if fields[3] == "0A":
                found.add(int(fields[1].rsplit(":", 1)[1], 16))
    return set(ports) <= found


def percentile(sorted_values, fraction):
    return sorted_values[min(len(sorted_values) - 1, int(len(sorted_values) * fraction))]


def main():
    faulthandler.dump_traceback_later(TIME_LIMIT, exit=True)
    # Each line: its accepter, whether chardelay is off, and its responder.
    lines = {name: (accepter, quick, *responder()) for name, accepter, quick in (
        ("raw", "tcp", True), ("socket", "tcp", True), ("rfc2217", "telnet(rfc2217),tcp", True),
        ("chardelay", "tcp", False))}
    ports = {name: free_port() for name in lines}
    workdir = tempfile.mkdtemp(prefix="valdane-network-bench-")
    config = os.path.join(workdir, "ser2net.yaml")
    with open(config, "w") as f:
        f.write("%YAML 1.1\n---\n")
        for name, (accepter, quick, _, device) in lines.items():
            f.write(f"connection: &{name}\n  accepter: {accepter}(nodelay),127.0.0.1,{ports[name]}\n"
                    f"  connector: serialdev,{device},9600n81,local\n")
            if quick:
                f.write("  options:\n    chardelay: false\n")
    server = subprocess.Popen([SER2NET, "-n", "-u", "-c", config], stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    raw = None
    commands = []
    try:
        deadline = time.monotonic() + 10
        while not listening(ports.values()):
            if time.monotonic() > deadline or server.poll() is not None:
                raise RuntimeError("ser2net did not start")
            time.sleep(0.01)
        raw = subprocess.Popen([os.path.join(BUILD, "bench_raw_tcp_nop_loop"), "127.0.0.1", str(ports["raw"])],
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        for number, name in enumerate(("socket", "rfc2217", "chardelay"), start=11):
            scheme = "rfc2217" if name == "rfc2217" else "socket"
            os.environ[f"VALDANE_COM{number}"] = f"{scheme}://127.0.0.1:{ports[name]}"
            it = valdane.ITLA()
            assert it.connect(number, 9600) == (9600, "Connected"), name
            assert it.nop()[0] == "OK", name
            commands.append((name, it))

        raw_rates, raw_p50, raw_p99, raw_max = [], [], [], []
        rates = {name: [] for name, _ in commands}
        times = {name: [] for name, _ in commands}

        def raw_burst():
            raw.stdin.write(f"{BURST}\n")
            raw.stdin.flush()
            rate, p50, p99, longest = map(float, raw.stdout.readline().split())
            raw_rates.append(rate)
            raw_p50.append(p50)
            raw_p99.append(p99)
            raw_max.append(longest)

        def nop_burst(name, it, count):
            nop, clock = it.nop, time.perf_counter_ns
            exchange_times = times[name]
            start = clock()
            for _ in range(count):
                t0 = clock()
                nop()
                exchange_times.append(clock() - t0)
            rates[name].append(count / ((clock() - start) / 1e9))

        bursts = [raw_burst] + [
            (lambda name=name, it=it: nop_burst(name, it, SLOW_BURST if name == "chardelay" else BURST))
            for name, it in commands]
        for round_number in range(ROUNDS):
            for i in range(len(bursts)):  # each host goes first as often as the others
                bursts[(round_number + i) % len(bursts)]()
        for name, it in commands:
            assert it.nop()[0] == "OK", name
    finally:
        for _, it in commands:
            it.disconnect()
        if raw:
            raw.stdin.close()
            raw.wait(timeout=10)
        server.terminate()
        server.wait(timeout=10)
        for _, _, proc, _ in lines.values():
            proc.stdin.close()
            proc.wait(timeout=10)
        shutil.rmtree(workdir, ignore_errors=True)

    print(f"it.nop() through ser2net on loopback, chardelay off (medians of {ROUNDS} rounds of {BURST} exchanges):")
    raw_spread = statistics.median(raw_p99) / statistics.median(raw_p50)
    print(f"  raw C TCP loop     : {statistics.median(raw_rates):8.0f} exchanges/s, exchange median "
          f"{statistics.median(raw_p50):6.1f} us, 99th percentile {statistics.median(raw_p99):6.1f} us "
          f"({raw_spread:.2f} x the median), longest {max(raw_max) / 1e3:.1f} ms")
    for name in ("socket", "rfc2217"):
        ratios = [o / r for o, r in zip(rates[name], raw_rates)]
        q = statistics.quantiles(ratios, n=4)
        ordered = sorted(times[name])
        p50, p99 = percentile(ordered, 0.5) / 1e3, percentile(ordered, 0.99) / 1e3
        share = 100.0 * statistics.median(ratios)
        print(f"  it.nop() {name + '://':11}: {statistics.median(rates[name]):8.0f} transactions/s, {share:5.1f} % of raw "
              f"(quartiles {100 * q[0]:.1f} % to {100 * q[2]:.1f} %), exchange median {p50:6.1f} us, "
              f"99th percentile {p99:6.1f} us ({p99 / p50:.2f} x the median), longest {ordered[-1] / 1e6:.1f} ms")
        print(f"    at least 90 % of raw: {'yes' if share >= 90 else 'no'}; "
              f"99th percentile under 2 x the median: {'yes' if p99 < 2 * p50 else 'no'}")
    ordered = sorted(times["chardelay"])
    print(f"  it.nop() socket:// with ser2net's default chardelay: exchange median "
          f"{percentile(ordered, 0.5) / 1e3:8.1f} us, 99th percentile {percentile(ordered, 0.99) / 1e3:8.1f} us "
          f"({ROUNDS} rounds of {SLOW_BURST})")


if __name__ == "__main__":
    main()
