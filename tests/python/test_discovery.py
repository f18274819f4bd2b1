"""Finding what is connected: ports where a module answers, slots of a chassis that answer."""
import pytest

import valdane
from test_monitor import column, eventually


def test_scan_ports_finds_the_module_and_its_rate_and_skips_absent_ports(simulator, chassis, monkeypatch):
    monkeypatch.setenv("VALDANE_COM7", "/nonexistent/tty")
    found = valdane.scan_ports([1, 2, 7], timeout=0.05)
    # The controller on COM2 speaks text lines, not frames: it is no module.
    assert found == [{"port": 1, "baud": 9600, "device": simulator.device}]


def test_scans_leave_the_port_of_a_command_object_of_this_process_alone(it, simulator, capsys):
    # A probe there would take replies meant for `it`: the monitor would lose reads.
    with valdane.Monitor(it, ["oop"], period=0) as m:
        assert eventually(lambda: m.samples >= 3)
        assert valdane.scan_ports([1], timeout=0.05) == []
        with pytest.raises(OSError, match="is open in a command object of this process"):
            valdane.scan_chassis(1, timeout=0.1)
        taken = m.samples
        assert eventually(lambda: m.samples >= taken + 3)
    assert capsys.readouterr().out == (f"scan_ports: COM1 ({simulator.device}) skipped: a command object of this "
                                       "process has it open, and a probe would take its replies.\n")
    assert set(column(m.data, "status")) == {""}
    it.disconnect()
    assert valdane.scan_ports([1], timeout=0.05) == [{"port": 1, "baud": 9600, "device": simulator.device}]


def test_scan_chassis_lists_the_slots_whose_unit_answers(chassis):
    assert valdane.scan_chassis(2, slots=range(1, 7), timeout=0.2) == [1, 2, 3, 4]


def test_scan_chassis_without_a_controller(simulator, monkeypatch):
    monkeypatch.setenv("VALDANE_COM7", "/nonexistent/tty")
    with pytest.raises(OSError, match="/nonexistent/tty"):
        valdane.scan_chassis(7, timeout=0.1)
    # A module at another rate is no controller: no slot answers through it.
    assert valdane.scan_chassis(1, slots=[1, 2], timeout=0.1) == []


@pytest.mark.parametrize("call, error", [
    (lambda: valdane.scan_ports([-1]), ValueError),
    (lambda: valdane.scan_ports(["COM1"]), TypeError),
    (lambda: valdane.scan_ports(timeout=0), ValueError),
    (lambda: valdane.scan_chassis(2, slots=[1.5]), TypeError),
])
def test_scan_arguments_are_checked(call, error):
    with pytest.raises(error):
        call()
