import os
import subprocess
import sys

import pytest

BUILD_DIR = os.environ.get("VALDANE_BUILD_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "build"))
sys.path.insert(0, os.path.join(BUILD_DIR, "python"))


class Simulator:
    """The virtual module as a subprocess on a pseudo-terminal."""

    def __init__(self, *args):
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


@pytest.fixture
def chassis(monkeypatch):
    """Starts a virtual chassis controller (units in slots 1-4) and maps COM2 to it."""
    monkeypatch.delenv("VALDANE_BRIDGE_PASSWORD", raising=False)
    sim = Simulator("--chassis")
    monkeypatch.setenv("VALDANE_COM2", sim.device)
    yield sim
    sim.stop()
