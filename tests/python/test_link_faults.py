"""The link under the faults a hostile run found: another program changing the line settings, a
command of one thread torn by another's, and a program that ends while a thread is in the link."""
import os
import signal
import subprocess
import sys
import termios
import threading
import time

import pytest

from valdane import ITLA
from conftest import BUILD_DIR, quick_itla

# A wait that ends later than this is taken for one that never ends.
HANG = 30.0


def in_thread(call):
    """Runs call() on a daemon thread; returns its result, or fails when it does not end."""
    outcome = {}

    def run():
        try:
            outcome["value"] = call()
        except BaseException as error:  # noqa: BLE001 - handed to the test
            outcome["error"] = error

    worker = threading.Thread(target=run, daemon=True)
    worker.start()
    worker.join(HANG)
    assert not worker.is_alive(), f"still waiting after {HANG} s"
    if "error" in outcome:
        raise outcome["error"]
    return outcome["value"]


def stop_and_wait(pid):
    """Stops the process and waits (10 s at most) until it is stopped: a stop signal takes
    effect a moment after kill() returns, and meanwhile the process could still answer."""
    os.kill(pid, signal.SIGSTOP)
    deadline = time.monotonic() + 10
    def state(task):
        with open("/proc/%d/task/%s/stat" % (pid, task)) as f:
            return f.read().rsplit(")", 1)[1].split()[0]
    while time.monotonic() < deadline:
        if all(state(task) == "T" for task in os.listdir("/proc/%d/task" % pid)):
            return
        time.sleep(0.001)
    raise AssertionError("the process did not stop")


def test_a_wait_ends_by_its_time_out_whatever_another_program_sets_on_the_line(simulator):
    it = quick_itla()
    it.connect(1, 9600)
    assert it.nop()[0] == "OK"
    # Another program opens the same line and sets it to wait in read() for a byte (a terminal
    # program, stty, a second tool); then the module stops answering.
    other = os.open(simulator.device, os.O_RDWR | os.O_NOCTTY)
    attrs = termios.tcgetattr(other)
    attrs[6][termios.VMIN] = 1
    attrs[6][termios.VTIME] = 0
    termios.tcsetattr(other, termios.TCSANOW, attrs)
    stop_and_wait(simulator.proc.pid)
    try:
        assert in_thread(it.nop)[0] == "No response"
        assert in_thread(lambda: it.read_string(10)) == ""
        assert in_thread(it.flushBuffer) is None
    finally:
        os.kill(simulator.proc.pid, signal.SIGCONT)
        os.close(other)
    assert it.nop()[0] == "OK"


def test_canonical_mode_set_by_another_program_costs_at_most_one_exchange(simulator):
    it = quick_itla()
    it.connect(1, 9600)
    # Canonical mode holds every reply back until a line end, which frames never carry.
    subprocess.run(["stty", "-F", simulator.device, "icanon"], check=True, timeout=30)
    statuses = [in_thread(it.nop)[0] for _ in range(3)]
    assert statuses[1:] == ["OK", "OK"], statuses
    assert it.oop()[0] == "OK"
    other = os.open(simulator.device, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    try:
        assert not termios.tcgetattr(other)[3] & termios.ICANON
    finally:
        os.close(other)
    it.disconnect()


def run_together(*loops):
    threads = [threading.Thread(target=loop) for loop in loops]
    for t in threads:
        t.start()
    for t in threads:
        t.join(HANG * 4)
        assert not t.is_alive()


def test_a_command_is_one_unit_on_the_link_across_threads(simulator):
    it = quick_itla()
    it.connect(1, 9600)
    calls = 300
    wrong = []

    def setter(frequency):
        def loop():
            for _ in range(calls):
                result = it.fcf(frequency)
                if result != ("OK", frequency):
                    wrong.append(result)
        return loop

    run_together(setter(191.5), setter(192.05))
    assert wrong == []
    assert it.fcf() in (("OK", 191.5), ("OK", 192.05))

    it.fcf(191.5)
    frequencies = {}
    for channel in (10, 11):
        assert it.channel(channel) == ("OK", channel)
        frequencies[channel] = it.lf()
    assert frequencies[10] != frequencies[11]

    def switcher():
        for i in range(calls):
            channel = 10 + i % 2
            result = it.channel(channel)
            if result != ("OK", channel):
                wrong.append(result)

    def reader():
        for _ in range(calls):
            result = it.lf()
            if result not in frequencies.values():
                wrong.append(result)
            channel = it.channel()
            if channel not in (("OK", 10), ("OK", 11)):
                wrong.append(channel)

    run_together(switcher, reader)
    assert wrong == []


# A daemon thread that sends NOPs without end; the script goes on once it is in its loop.
NOP_LOOP = """\
sending = threading.Semaphore(0)
def loop():
    while True:
        it.nop()
        sending.release()
threading.Thread(target=loop, daemon=True).start()
for _ in range(3):  # the thread is in its loop of NOPs
    assert sending.acquire(timeout=60)
"""

DAEMON_SCRIPT = """
import os, sys, threading
sys.path.insert(0, {python!r})
import valdane
os.environ["VALDANE_COM1"] = {device!r}
it = valdane.ITLA()
it.connect(1, 9600)
it.debugLevel({debug})
""" + NOP_LOOP

RUN_SCRIPT = """import threading
it.connect(1, 9600)
it.debugLevel({debug})
""" + NOP_LOOP


@pytest.mark.parametrize("debug", [0, 32])
def test_the_program_ends_cleanly_while_a_thread_is_in_the_link(simulator, tmp_path, debug):
    """A daemon thread still sending NOPs (and, with the trace on, printing them) when the program
    ends: in a plain Python process and in valdane-run."""
    for _ in range(3):
        done = subprocess.run(
            [sys.executable, "-c", DAEMON_SCRIPT.format(python=os.path.join(BUILD_DIR, "python"),
                                                       device=simulator.device, debug=debug)],
            capture_output=True, text=True, timeout=60)
        assert done.returncode == 0, done.stderr
        assert "terminate" not in done.stderr

        script = tmp_path / "daemon.txt"
        script.write_text(RUN_SCRIPT.format(debug=debug))
        environment = dict(os.environ, VALDANE_COM1=simulator.device)
        environment.pop("DISPLAY", None)
        done = subprocess.run([os.path.join(BUILD_DIR, "valdane-run"), "--tick", "0", str(script)],
                              env=environment, capture_output=True, text=True, timeout=60)
        assert done.returncode == 0, done.stderr
        assert "terminate" not in done.stderr
