"""valdane.sweep against the virtual module: stepping channel, power and fine tuning, the table and
CSV it gives, settling, Ctrl+C between steps and restoring the setting."""
import _thread
import csv as csvmod
import threading

import pytest

import valdane
from conftest import python_on_a_full_disk
from test_monitor import column, eventually, quiet, rows  # noqa: F401  (quiet is a fixture)


def test_channel_sweep_measures_what_the_commands_read_at_each_channel(quiet, capsys):
    it = quiet
    expected = []
    for n in range(1, 5):
        it.channel(n)
        assert it.isLocked(5.0)[0]
        expected.append((it.lf()[1], it.oop()[1] / 100))
    data = valdane.sweep(it, channel=range(1, 5), measure=["lf", "oop"])
    assert len(data) == 4  # rows, whether a DataFrame or a Table
    assert column(data, "channel") == [1, 2, 3, 4]
    assert list(zip(column(data, "lf"), column(data, "oop"))) == expected
    assert set(column(data, "status")) == {""}
    out = capsys.readouterr().out
    assert "Sweep: step 1 of 4" in out and "Sweep: step 4 of 4, about 0 s left" in out


def test_power_and_fine_tune_sweeps_in_engineering_units(it, tmp_path):
    path = tmp_path / "power.csv"
    # A step computed in binary floats (10.299999999999999) is the 10.30 dBm set.
    data = valdane.sweep(it, power=[10.0, 10.1 + 0.2, 12.5], measure="pwr", settle=0, csv=path)
    assert column(data, "power") == column(data, "pwr") == [10.0, 10.3, 12.5]
    assert it.pwr()[1] == 1250
    lines = path.read_text().splitlines()
    assert lines[0] == "time,power [dBm],pwr [dBm],status"
    assert [row[1:] for row in csvmod.reader(lines[1:])] == [["10", "10", ""], ["10.3", "10.3", ""],
                                                              ["12.5", "12.5", ""]]
    data = valdane.sweep(it, ftf=[-100, 0, 100], measure=["pwr"], settle=0)
    assert column(data, "ftf") == [-100, 0, 100]
    assert it.ftf()[1] == 100


def test_refused_step_leaves_empty_cells_and_a_status(it):
    # Above the module's highest set point: refused with XE, and the sweep goes on.
    data = valdane.sweep(it, power=[40.0, 12.0], measure=["pwr"], settle=0)
    assert column(data, "status") == ["pwr: XE", ""]
    assert column(data, "pwr") == [None, 12.0]


def test_restore_sets_the_setting_back(it):
    it.channel(7)
    valdane.sweep(it, channel=[1, 2, 3], measure=["lf"], restore=True)
    assert it.channel()[1] == 7
    it.pwr(900)
    valdane.sweep(it, power=[10, 11], measure=["oop"], settle=0, restore=True)
    assert it.pwr()[1] == 900


def test_ctrl_c_stops_between_steps_and_returns_what_was_measured(it, tmp_path, capsys):
    it.channel(5)
    path = tmp_path / "sweep.csv"

    def interrupt_after_three_rows():
        if eventually(lambda: path.exists() and path.read_text().count("\n") >= 4):
            _thread.interrupt_main()
    interrupter = threading.Thread(target=interrupt_after_three_rows)
    interrupter.start()
    try:
        data = valdane.sweep(it, channel=range(1, 97), measure=["lf"], settle=0.02, csv=path, restore=True)
    finally:
        interrupter.join()
    done = rows(data)
    assert 3 <= done < 96
    assert column(data, "channel") == list(range(1, done + 1))
    assert len(list(csvmod.reader(path.read_text().splitlines()[1:]))) == done
    assert f"Sweep interrupted after {done} of 96 steps; returning the {done} measured." in capsys.readouterr().out
    assert it.channel()[1] == 5


def test_full_disk_ends_it_with_what_it_measured(simulator, tmp_path):
    path = tmp_path / "full.csv"
    done = python_on_a_full_disk(1000, (
        f"t = valdane.sweep(it, channel=range(1, 97), measure=['oop'], settle=0, csv={str(path)!r})\n"
        "print([int(c) for c in t['channel']])\n"
        "print([str(s) for s in t['status']])\n"))
    assert (done.returncode, done.stderr) == (0, "")
    lines = done.stdout.splitlines()
    channels, statuses = eval(lines[-2]), eval(lines[-1])
    measured = len(channels)
    assert channels == list(range(1, measured + 1)) and 10 < measured < 96
    failure = f"the CSV file could not be written: [Errno 27] File too large; the file ends with the last whole row: '{path}'"
    assert statuses == [""] * (measured - 1) + [failure]
    assert f"Sweep stopped after {measured} of 96 steps: {failure}; returning the {measured} measured." in lines
    body = list(csvmod.reader(path.read_text().splitlines()[1:]))
    assert [int(row[1]) for row in body] == channels[:-1]
    assert all(len(row) == 4 for row in body)


@pytest.mark.parametrize("kwargs, error", [
    (dict(), TypeError),
    (dict(channel=[1], power=[10]), TypeError),
    (dict(channel=[1.5]), TypeError),
    (dict(channel=5), TypeError),
    (dict(channel=[1], measure=["nothing"]), ValueError),
    (dict(channel=[1], settle=-1), ValueError),
    (dict(channel=[1], measure=["channel"]), ValueError),
    (dict(power=[10, 99999]), ValueError),
    (dict(channel=[-1]), ValueError),
])
def test_arguments_are_checked(it, kwargs, error):
    with pytest.raises(error):
        valdane.sweep(it, **kwargs)


@pytest.fixture
def slow_tuning(monkeypatch):
    """A virtual module whose NOP reports a tuning operation pending for 300 ms after each step."""
    from conftest import module_on_com1
    with module_on_com1(monkeypatch, "--pending-ms", "300") as it:
        yield it


def test_each_step_waits_until_the_module_has_settled(slow_tuning):
    it = slow_tuning
    data = valdane.sweep(it, channel=[2, 3], measure=["lf"])
    assert column(data, "status") == ["", ""]
    assert it.nop()[1].fieldPending().value() == 0  # the last step was measured once settled
    data = valdane.sweep(it, channel=[4], measure=["lf"], settle_timeout=0.05)
    assert column(data, "status") == ["not settled after 0.05 s"]
    assert column(data, "lf")[0] is not None
