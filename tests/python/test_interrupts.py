"""Ctrl+C in a plain Python process and in a Jupyter kernel: SIGINT on the main thread ends a
wait of the module at once (a silent line, an upgrade, a sweep's settle wait, a scan), with the
texts that the console gives, and one Ctrl+C raises one KeyboardInterrupt.

Every wait here is made long (a read time-out of 30 s, a settle of 60 s, an image of minutes),
so that a wait that Ctrl+C does not end fails the test by its bound instead of passing late."""
import os
import pty
import signal
import socket
import subprocess
import textwrap
import time

import pytest

from conftest import BUILD_DIR, Simulator

PYTHON = "/usr/bin/python3"
MODULE_DIR = os.path.abspath(os.path.join(BUILD_DIR, "python"))
# How long a child may take in all; the waits it is interrupted in would take far longer.
BOUND = 20

PRELUDE = textwrap.dedent(f"""\
    import os, sys, time
    sys.path.insert(0, {MODULE_DIR!r})
    import valdane
    it = valdane.ITLA()
    def ready():
        print("READY", flush=True)
    """)

# Each case: what the child sets up and runs, and what it prints once interrupted. SIGINT comes
# 0.2 s after the child says it is ready. After the interrupt the child sleeps and uses the link
# again: a second KeyboardInterrupt would show there.

# A read that no reply ends, on a local or a network line.
SILENT_LINE = """\
        valdane._link_timings(it, read_timeout=30)
        print(it.connect(1, 9600))
        try:
            ready()
            it.nop()
            print("NOT INTERRUPTED")
        except KeyboardInterrupt as e:
            print("KeyboardInterrupt", e, flush=True)
        time.sleep(0.3)
        print("AFTER", it.connect(1, 9600))
        """

CASES = {
    "silent line": (SILENT_LINE, "silent", ["KeyboardInterrupt", "AFTER (9600, 'Connected')"]),
    "upgrade": ("""\
        valdane._link_timings(it, upgrade_quiet_pause=0, upgrade_poll_pause=0.001, upgrade_run_pause=0)
        print(it.connect(1, 9600))
        image = os.path.join(os.environ["WORK_DIR"], "big.bin")
        with open(image, "wb") as f:
            f.write(bytes(range(256)) * 4000)  # 512 000 words: minutes on the line
        try:
            ready()
            it.upgrade("app", image)
            print("NOT INTERRUPTED")
        except KeyboardInterrupt as e:
            print("KeyboardInterrupt", e, flush=True)
        time.sleep(0.3)
        print("AFTER", it.nop()[0])
        """, "module", ["KeyboardInterrupt Upgrade interrupted ", "AFTER OK"]),
    "sweep settle": ("""\
        print(it.connect(1, 9600))
        try:
            ready()
            valdane.sweep(it, channel=[1, 2, 3], settle=60)
        except KeyboardInterrupt:
            print("NOT IN THE SWEEP", flush=True)
        time.sleep(0.3)
        print("AFTER", it.nop()[0])
        """, "module", ["Sweep interrupted after 0 of 3 steps", "AFTER OK"]),
    "scan of a silent port": ("""\
        try:
            ready()
            valdane.scan_ports([1], timeout=30)
            print("NOT INTERRUPTED")
        except KeyboardInterrupt as e:
            print("KeyboardInterrupt", e, flush=True)
        time.sleep(0.3)
        print("AFTER")
        """, "silent", ["KeyboardInterrupt", "AFTER"]),
    "opening a network port that says nothing": ("""\
        try:
            ready()
            it.connect(1, 9600)
            print("NOT INTERRUPTED")
        except KeyboardInterrupt as e:
            print("KeyboardInterrupt", e, flush=True)
        time.sleep(0.3)
        print("AFTER", it.baud, it.port)
        """, "rfc2217 listener", ["KeyboardInterrupt", "AFTER 9600 1"]),
    "silent network line": (SILENT_LINE, "socket listener", ["KeyboardInterrupt", "AFTER (9600, 'Connected')"]),
}


@pytest.fixture
def line(request, tmp_path, monkeypatch):
    """A device for COM1 of the case's kind: a virtual module, a pseudo-terminal that nobody answers,
    or a network port whose listener accepts connections and never says anything."""
    kind = request.param
    if kind == "module":
        sim = Simulator("--baud", "9600")
        yield sim.device
        sim.stop()
    elif kind.endswith("listener"):
        with socket.socket() as listener:
            listener.bind(("127.0.0.1", 0))
            listener.listen(4)
            yield f"{kind.split()[0]}://127.0.0.1:{listener.getsockname()[1]}"
    else:
        master, slave = pty.openpty()
        yield os.ttyname(slave)
        os.close(slave)
        os.close(master)


@pytest.mark.parametrize("case,line", [(name, kind) for name, (_, kind, _) in CASES.items()],
                         indirect=["line"], ids=list(CASES))
def test_sigint_ends_the_wait_in_plain_python(case, line, tmp_path):
    body, _, expected = CASES[case]
    env = dict(os.environ, VALDANE_COM1=line, WORK_DIR=str(tmp_path))
    child = subprocess.Popen([PYTHON, "-c", PRELUDE + textwrap.dedent(body)], env=env, text=True,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        out = []
        for text in child.stdout:
            out.append(text.rstrip("\n"))
            if text.startswith("READY"):
                # Into the wait that follows; a Ctrl+C before it would be caught all the same.
                time.sleep(0.2)
                child.send_signal(signal.SIGINT)
                break
        rest, err = child.communicate(timeout=BOUND)
    finally:
        child.kill()
        child.wait()
    out += rest.splitlines()
    assert child.returncode == 0, (out, err)
    assert "NOT INTERRUPTED" not in out and "NOT IN THE SWEEP" not in out
    for want in expected:
        assert any(line.startswith(want) for line in out), (want, out, err)
    if case == "upgrade":
        assert any("the module may be left without working firmware" in line for line in out), out


@pytest.mark.parametrize("line", ["silent", "module"], indirect=True)
def test_a_kernel_interrupt_ends_a_loop_of_commands(line, tmp_path):
    """A Jupyter kernel (Debian's ipykernel) interrupted while a cell runs `it.nop()` in a loop, on
    a silent line (each NOP waits and prints its no-data line) and against the virtual module: the
    cell ends with KeyboardInterrupt and the kernel runs the next cell on the same link."""
    jupyter_client = pytest.importorskip("jupyter_client")
    # The kernel's channels on Unix sockets of the test's own: TCP ports that the client picks
    # and the kernel binds later could be taken meanwhile by the other tests' loopback servers.
    manager = jupyter_client.KernelManager(kernel_name="python3", transport="ipc",
                                           ip=str(tmp_path / "kernel"))
    manager.kernel_spec.argv[0] = PYTHON
    manager.start_kernel(env=dict(os.environ, VALDANE_COM1=line, PYDEVD_DISABLE_FILE_VALIDATION="1"))
    client = manager.client()
    client.start_channels()
    try:
        client.wait_for_ready(timeout=60)
        setup = PRELUDE + "print(it.connect(1, 9600))\nvaldane._link_timings(it, read_timeout=0.05)\n"
        reply = client.execute_interactive(setup, timeout=30)
        assert reply["content"]["status"] == "ok", reply["content"]

        # A cell that fails makes the kernel drop the requests queued behind it, unless told not to:
        # the next cell here follows at once, not after a user has typed it.
        msg_id = client.execute("ready()\nwhile True:\n    it.nop()\n", stop_on_error=False)
        # The cell has started once it says so: then the interrupt lands in the loop.
        while True:
            msg = client.get_iopub_msg(timeout=BOUND)
            if msg["parent_header"].get("msg_id") != msg_id:
                continue
            if msg["msg_type"] == "stream" and "READY" in msg["content"]["text"]:
                break
        manager.interrupt_kernel()
        while True:
            reply = client.get_shell_msg(timeout=BOUND)
            if reply["parent_header"].get("msg_id") == msg_id:
                break
        assert reply["content"]["status"] == "error"
        assert reply["content"]["ename"] == "KeyboardInterrupt"

        after = client.execute_interactive("assert it.connect(1, 9600) == (9600, 'Connected')", timeout=BOUND)
        assert after["content"]["status"] == "ok", after["content"]
    finally:
        client.stop_channels()
        manager.shutdown_kernel(now=True)


def test_an_interrupt_raised_inside_a_commands_print_is_not_dropped(tmp_path):
    """Python runs its signal handler wherever it next runs Python code: in a command's print to
    sys.stdout (a notebook's stream is Python code). That KeyboardInterrupt ends the loop too."""
    master, slave = pty.openpty()
    body = textwrap.dedent("""\
        valdane._link_timings(it, read_timeout=0.05)
        it.connect(1, 9600)
        class InterruptedOnce:
            raised = False
            def write(self, text):
                if not self.raised:
                    self.raised = True
                    raise KeyboardInterrupt
                return sys.__stdout__.write(text)
            def flush(self):
                sys.__stdout__.flush()
        sys.stdout = InterruptedOnce()
        try:
            while True:
                it.nop()
        except KeyboardInterrupt:
            print("INTERRUPTED")
        """)
    try:
        done = subprocess.run([PYTHON, "-c", PRELUDE + body], env=dict(os.environ, VALDANE_COM1=os.ttyname(slave)),
                              text=True, capture_output=True, timeout=BOUND)
    finally:
        os.close(slave)
        os.close(master)
    assert done.returncode == 0, done.stderr
    assert "INTERRUPTED" in done.stdout.splitlines(), (done.stdout, done.stderr)
