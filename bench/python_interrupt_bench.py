"""Ctrl+C latency of the `valdane` module in a plain Python process and in a Jupyter kernel.

    /usr/bin/python3 bench/python_interrupt_bench.py [build-dir] [rounds]

For each wait (it.nop() on a silent line with the program's own read time-out, an upgrade
streaming to the virtual module, a sweep's settle wait, a Jupyter cell looping it.nop() on a
silent line) a child is started, SIGINT is sent 0.3 s into the wait, and the time from the signal
to the KeyboardInterrupt is taken on the system's monotonic clock, which both processes share.
Prints the median and the worst of the rounds for each.
"""
import os
import pty
import signal
import statistics
import subprocess
import sys
import tempfile
import textwrap
import time

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "build"))
ROUNDS = int(sys.argv[2]) if len(sys.argv) > 2 else 20
PYTHON = "/usr/bin/python3"
LIMIT = 60  # no child may take longer than this

PRELUDE = textwrap.dedent(f"""\
    import os, sys, time
    sys.path.insert(0, {os.path.join(BUILD, "python")!r})
    import valdane
    it = valdane.ITLA()
    """)

WAITS = {
    "python3: it.nop() on a silent line": ("silent", """\
        it.connect(1, 9600)
        print("READY", flush=True)
        try:
            while True:
                it.nop()
        except KeyboardInterrupt:
            print("AT", time.monotonic(), flush=True)
        """),
    "python3: it.upgrade() streaming": ("module", """\
        valdane._link_timings(it, upgrade_quiet_pause=0)
        it.connect(1, 9600)
        image = os.path.join(os.environ["WORK_DIR"], "big.bin")
        with open(image, "wb") as f:
            f.write(bytes(200000))
        print("READY", flush=True)
        try:
            it.upgrade("app", image)
        except KeyboardInterrupt:
            print("AT", time.monotonic(), flush=True)
        """),
    "python3: valdane.sweep() settle wait": ("module", """\
        it.connect(1, 9600)
        print("READY", flush=True)
        valdane.sweep(it, channel=[1, 2], settle=30)
        print("AT", time.monotonic(), flush=True)
        """),
}


def device(kind, keep):
    if kind == "module":
        sim = subprocess.Popen([os.path.join(BUILD, "valdane-sim"), "--baud", "9600", "--instant"], stdout=subprocess.PIPE, text=True)
        keep.append(lambda: (sim.terminate(), sim.wait()))
        return sim.stdout.readline().strip()
    master, slave = pty.openpty()
    keep.append(lambda: (os.close(slave), os.close(master)))
    return os.ttyname(slave)


def one_python_round(kind, body, work):
    keep = []
    try:
        env = dict(os.environ, VALDANE_COM1=device(kind, keep), WORK_DIR=work)
        child = subprocess.Popen([PYTHON, "-c", PRELUDE + textwrap.dedent(body)], env=env, text=True,
                                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        for line in child.stdout:
            if line.startswith("READY"):
                break
        time.sleep(0.3)
        sent = time.monotonic()
        child.send_signal(signal.SIGINT)
        out, _ = child.communicate(timeout=LIMIT)
        at = [float(line.split()[1]) for line in out.splitlines() if line.startswith("AT ")]
        return at[0] - sent if at else float("nan")
    finally:
        for undo in keep:
            undo()


def kernel_rounds(rounds):
    import jupyter_client
    master, slave = pty.openpty()
    manager = jupyter_client.KernelManager(kernel_name="python3")
    manager.kernel_spec.argv[0] = PYTHON
    manager.start_kernel(env=dict(os.environ, VALDANE_COM1=os.ttyname(slave), PYDEVD_DISABLE_FILE_VALIDATION="1"))
    client = manager.client()
    client.start_channels()
    figures = []
    try:
        client.wait_for_ready(timeout=60)
        client.execute_interactive(PRELUDE + "_ = it.connect(1, 9600)\n", timeout=30)
        for _ in range(rounds):
            msg_id = client.execute("print('READY', flush=True)\nwhile True:\n    it.nop()\n", stop_on_error=False)
            while True:
                msg = client.get_iopub_msg(timeout=LIMIT)
                if (msg["parent_header"].get("msg_id") == msg_id and msg["msg_type"] == "stream"
                        and "READY" in msg["content"]["text"]):
                    break
            time.sleep(0.3)
            sent = time.monotonic()
            manager.interrupt_kernel()
            while True:
                reply = client.get_shell_msg(timeout=LIMIT)
                if reply["parent_header"].get("msg_id") == msg_id:
                    break
            figures.append(time.monotonic() - sent)
    finally:
        client.stop_channels()
        manager.shutdown_kernel(now=True)
        os.close(slave)
        os.close(master)
    return figures


def report(name, figures):
    ms = sorted(1000 * f for f in figures)
    print(f"{name:45s} median {statistics.median(ms):7.1f} ms   worst {ms[-1]:7.1f} ms   ({len(ms)} rounds)")


def main():
    with tempfile.TemporaryDirectory() as work:
        for name, (kind, body) in WAITS.items():
            report(name, [one_python_round(kind, body, work) for _ in range(ROUNDS)])
    report("Jupyter kernel: cell looping it.nop(), silent", kernel_rounds(ROUNDS))
    print("(the Jupyter figure runs to the cell's error reply, so it includes the kernel's messaging)")


if __name__ == "__main__":
    main()
