import contextlib
import os
import subprocess
import sys

import pytest

BUILD_DIR = os.environ.get("VALDANE_BUILD_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "build"))
sys.path.insert(0, os.path.join(BUILD_DIR, "python"))
# The hostile argument objects, shared with the stress tool.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))

import valdane  # noqa: E402  (found through the path above)

# The virtual devices answer at once: a missing reply costs 0.4 s instead of 2 s, a silent
# controller 0.3 s instead of 1 s. The program's own values are pinned by the C++ tests.
SHORT_TIMINGS = dict(read_timeout=0.05, bridge_line_timeout=0.3, amplifier_read_timeout=0.2,
                     amplifier_answer_wait=0.1, upgrade_quiet_pause=0.1, upgrade_poll_pause=0.001,
                     upgrade_run_pause=0)


def quick_itla():
    """A command object with the short timings."""
    it = valdane.ITLA()
    valdane._link_timings(it, **SHORT_TIMINGS)
    return it


def python_on_a_full_disk(limit, code):
    """Runs code in a /usr/bin/python3 of its own whose files cannot grow past `limit` bytes, as on
    a full disk: RLIMIT_FSIZE with SIGXFSZ ignored cuts a write that crosses it short and refuses
    the next with EFBIG. `it` is connected to COM1 at 9600 baud before the limit is set."""
    prelude = ("import resource, signal, valdane\n"
               "signal.signal(signal.SIGXFSZ, signal.SIG_IGN)\n"
               "it = valdane.ITLA()\n"
               "it.connect(1, 9600)\n"
               f"resource.setrlimit(resource.RLIMIT_FSIZE, ({limit}, {limit}))\n")
    env = dict(os.environ, PYTHONPATH=os.path.join(BUILD_DIR, "python"), PYTHONDONTWRITEBYTECODE="1")
    return subprocess.run(["/usr/bin/python3", "-c", prelude + code], env=env, capture_output=True, text=True,
                          timeout=300)


class Simulator:
    """The virtual module as a subprocess on a pseudo-terminal. Its laser is the ideal one, whose
    readings are exactly the set points (--noise 0), unless the arguments set --noise; it answers
    at once (--instant) unless `paced`, when it keeps the line's time as valdane-sim does by default."""

    def __init__(self, *args, paced=False):
        if "--noise" not in args:
            args = (*args, "--noise", "0")
        if not paced:
            args = (*args, "--instant")
        self.proc = subprocess.Popen(
            [os.path.join(BUILD_DIR, "valdane-sim"), *args],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.device = self.proc.stdout.readline().strip()
        if not self.device:
            raise RuntimeError("valdane-sim did not start: " + self.proc.stderr.read())

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)


@pytest.fixture
def simulator(monkeypatch):
    """Starts a virtual module at 9600 baud and maps COM1 to it."""
    sim = Simulator("--baud", "9600")
    monkeypatch.setenv("VALDANE_COM1", sim.device)
    yield sim
    sim.stop()


@contextlib.contextmanager
def connected_on_com1(monkeypatch, device):
    """Maps COM1 to the device and yields a command object (short timings) connected to it."""
    monkeypatch.setenv("VALDANE_COM1", device)
    it = quick_itla()
    assert it.connect(1, 9600) == (9600, "Connected")
    try:
        yield it
    finally:
        it.disconnect()


@contextlib.contextmanager
def module_on_com1(monkeypatch, *args):
    """A virtual module at 9600 baud started with more arguments, and a command object (short
    timings) connected to it on COM1."""
    sim = Simulator("--baud", "9600", *args)
    try:
        with connected_on_com1(monkeypatch, sim.device) as it:
            yield it
    finally:
        sim.stop()


@pytest.fixture
def it(simulator, monkeypatch):
    """A command object (short timings) connected to the virtual module on COM1."""
    with connected_on_com1(monkeypatch, simulator.device) as it:
        yield it


@pytest.fixture
def chassis(monkeypatch):
    """Starts a virtual chassis controller (units in slots 1-4) and maps COM2 to it."""
    monkeypatch.delenv("VALDANE_BRIDGE_PASSWORD", raising=False)
    sim = Simulator("--chassis")
    monkeypatch.setenv("VALDANE_COM2", sim.device)
    yield sim
    sim.stop()
