"""valdane-tango without a database: the server started from a device file on a loopback port,
in front of the virtual module and the virtual chassis (four slots on one line), reached by real
clients (tango.DeviceProxy, in this process; the server is a process of its own)."""
import os
import shutil
import signal
import tempfile
import threading
import time

import pytest

tango = pytest.importorskip("tango")

import valdane  # noqa: E402
from conftest import Simulator  # noqa: E402
from tango_parts import ServerProcess, answers, device_file, free_port, until  # noqa: E402

SLOTS = (1, 2, 3, 4)


@pytest.fixture(scope="module")
def floor():
    """The server with: lab/laser/1 on a virtual module, lab/laser/ro (ReadOnly) on the same
    line, lab/laser/gone on a second module that a test pulls, lab/laser/unset without a Port,
    and lab/slot/1-4 behind one chassis controller."""
    module, spare, chassis = Simulator("--baud", "9600"), Simulator("--baud", "9600"), Simulator("--chassis")
    folder = tempfile.mkdtemp(prefix="valdane-tango-")
    # The spare module's port is named by a link, as udev names an adapter: a test pulls the
    # module and plugs in another under the same name.
    spare_link = os.path.join(folder, "ttyLaser")
    os.symlink(spare.device, spare_link)
    port = free_port()
    names = ["lab/laser/1", "lab/laser/ro", "lab/laser/gone", "lab/laser/unset"] + ["lab/slot/%d" % s for s in SLOTS]
    props = [("lab/laser/1", "Port", module.device), ("lab/laser/1", "Baud", 9600),
             ("lab/laser/ro", "Port", module.device), ("lab/laser/ro", "ReadOnly", "true"),
             ("lab/laser/gone", "Port", spare_link)]  # no Baud: found by trying the rates
    for s in SLOTS:
        props += [("lab/slot/%d" % s, "Port", chassis.device), ("lab/slot/%d" % s, "Chassis", 1),
                  ("lab/slot/%d" % s, "Slot", s), ("lab/slot/%d" % s, "PollingPeriod", 200)]
    path = os.path.join(folder, "devices.txt")
    with open(path, "w") as f:
        f.write(device_file("valdane-tango/test/DEVICE/ValdaneLaser: " + ", ".join(names), props))
    env = dict(os.environ)
    env.pop("VALDANE_BRIDGE_PASSWORD", None)
    server = ServerProcess(["test", "-file=" + path, "-ORBendPoint", "giop:tcp:127.0.0.1:%d" % port], env, folder)
    sims = [module, spare, chassis]
    proxies = {n: tango.DeviceProxy("tango://127.0.0.1:%d/%s#dbase=no" % (port, n)) for n in names}
    try:
        server.wait_ready(proxies["lab/laser/1"])
        for proxy in proxies.values():
            until(lambda: proxy.state() != tango.DevState.UNKNOWN, what=proxy.dev_name() + " connected")
        yield dict(proxies=proxies, port=port, module=module, spare=spare, spare_link=spare_link, chassis=chassis,
                   server=server, sims=sims)
    finally:
        server.stop()
        for sim in sims:
            if sim.proc.poll() is None:
                sim.stop()
        shutil.rmtree(folder, ignore_errors=True)


def reason(error):
    return error.value.args[0].reason


def test_the_server_is_named_valdane_tango_and_serves_the_device_class(floor):
    admin = tango.DeviceProxy("tango://127.0.0.1:%d/dserver/valdane-tango/test#dbase=no" % floor["port"])
    assert "ValdaneLaser" in admin.QueryClass()
    assert set(admin.QueryDevice()) >= {"ValdaneLaser::lab/laser/1", "ValdaneLaser::lab/slot/4"}
    unset = floor["proxies"]["lab/laser/unset"]
    assert (unset.state(), unset.status()) == (tango.DevState.FAULT, "Not configured: the device property Port is not set.")


# (attribute, value on the ideal virtual module, unit, the monitor's quantity of the same thing)
ATTRIBUTES = [
    ("output_power", -30.0, "dBm", "oop"),  # emission off
    ("power_setpoint", 10.0, "dBm", "pwr"),
    ("frequency", 191.5, "THz", "lf"),
    ("channel", 1, "", "channel"),
    ("fine_tune", 0, "MHz", "ftf"),
    ("grid_spacing", 50.0, "GHz", None),
    ("first_channel_frequency", 191.5, "THz", None),
    ("temperature", 35.0, "°C", "ctemp"),
    ("currents", [150.0, 30.0, 100.0], "mA", "currents"),
    ("temperatures", [35.0, 25.0], "°C", "temps"),
    ("emission", False, "", None),
    ("fatal_flags", None, "", None),
    ("warning_flags", None, "", None),
    ("serial_number", "SIM0000001", "", None),
    ("model", "VSIM-1", "", None),
    ("firmware", "SIM 1.0.0", "", None),
    ("manufacturer", "Valdane Sim", "", None),
    ("frequency_min", 191.5, "THz", None),
    ("frequency_max", 196.25, "THz", None),
    ("power_min", 7.0, "dBm", None),
    ("power_max", 17.0, "dBm", None),
]


def test_every_attribute_in_engineering_units_with_the_monitors_names_and_units(floor):
    d = floor["proxies"]["lab/laser/1"]
    quantities = valdane.quantities()
    for name, value, unit, quantity in ATTRIBUTES:
        got = d.read_attribute(name).value
        assert (list(got) if hasattr(got, "__len__") and not isinstance(got, str) else got) == value, name
        config = d.get_attribute_config(name)
        assert config.unit == unit, name
        if quantity:
            assert config.unit == quantities[quantity][0], name
            assert quantities[quantity][1] in config.description, name
    assert d.state() == tango.DevState.OFF and d.status() == "Not emitting."


def test_commands_and_writes_change_the_module_and_its_state(floor):
    d = floor["proxies"]["lab/laser/1"]
    d.On()
    assert d.emission
    until(lambda: d.state() == tango.DevState.ON, what="state ON")
    assert "Emitting at 10.00 dBm" in d.status()
    d.power_setpoint = 12.5
    assert (d.power_setpoint, d.output_power) == (12.5, 12.5)
    d.channel = 5
    assert (d.channel, d.frequency) == (5, 191.7)
    d.fine_tune = -200
    assert d.fine_tune == -200
    d.fine_tune = 0
    # A refusal of the module (a channel off its grid) says so; a value beyond the module's own
    # limits (opsl to opsh, ftfR) never reaches it.
    with pytest.raises(tango.DevFailed) as error:
        d.channel = 200
    assert reason(error) == "ValdaneLaser_Refused" and "XE" in str(error.value)
    limits = {name: d.get_attribute_config(name) for name in ("power_setpoint", "fine_tune")}
    assert (limits["power_setpoint"].min_value, limits["power_setpoint"].max_value) == ("7.0", "17.0")
    assert (limits["fine_tune"].min_value, limits["fine_tune"].max_value) == ("-6000", "6000")
    for attribute, value in (("power_setpoint", 20.0), ("fine_tune", 7000)):
        with pytest.raises(tango.DevFailed) as error:
            d.write_attribute(attribute, value)
        assert reason(error) == "API_WAttrOutsideLimit"
    assert (d.channel, d.power_setpoint, d.fine_tune) == (5, 12.5, 0)
    # Registers at the expert level: the warning status register sets ALARM, the fatal one FAULT.
    assert d.get_command_config("WriteRegister").disp_level == tango.DispLevel.EXPERT
    assert d.ReadRegister(valdane.CHANNEL) == 5
    for address, data, state, flags in ((valdane.STATUSW, 0x0100, tango.DevState.ALARM, ("WPWR",)),
                                        (valdane.STATUSF, 0x0200, tango.DevState.FAULT, ("FTHERM",))):
        assert d.WriteRegister([address, data]) == "OK"
        until(lambda: d.state() == state, what=str(state))
        assert list(d.read_attribute("warning_flags" if address == valdane.STATUSW else "fatal_flags").value) == \
            list(flags)
        assert flags[0] in d.status()
        assert d.WriteRegister([address, 0]) == "OK"
    with pytest.raises(tango.DevFailed) as error:
        d.WriteRegister([300, 1])
    assert reason(error) == "ValdaneLaser_BadArgument"
    d.Off()
    until(lambda: d.state() == tango.DevState.OFF, what="state OFF")
    d.channel, d.power_setpoint = 1, 10.0
    # Init reconnects: the line is closed and opened again, the device answers as before.
    d.Init()
    until(lambda: d.state() == tango.DevState.OFF, what="state OFF after Init")
    assert (d.channel, d.serial_number) == (1, "SIM0000001")


def test_change_and_archive_events_come_from_the_servers_polling(floor):
    d = floor["proxies"]["lab/laser/1"]
    seen = {"output_power": [], "State": [], "archive": []}
    lock = threading.Lock()

    def keep(key):
        def callback(event):
            if not event.err:
                with lock:
                    seen[key].append(event.attr_value.value)
        return callback
    ids = [d.subscribe_event("output_power", tango.EventType.CHANGE_EVENT, keep("output_power")),
           d.subscribe_event("State", tango.EventType.CHANGE_EVENT, keep("State")),
           d.subscribe_event("frequency", tango.EventType.ARCHIVE_EVENT, keep("archive"))]
    try:
        d.On()
        until(lambda: 10.0 in seen["output_power"] and tango.DevState.ON in seen["State"], what="the events of On")
        d.channel = 3
        until(lambda: 191.6 in seen["archive"], what="the archive event of the tune")
        d.Off()
        until(lambda: tango.DevState.OFF in seen["State"][1:], what="the event of Off")
    finally:
        for i in ids:
            d.unsubscribe_event(i)
        d.channel = 1


def test_four_slots_on_one_line_each_reach_their_own_unit(floor):
    slots = [floor["proxies"]["lab/slot/%d" % s] for s in SLOTS]
    errors = []

    def drive(slot, proxy):
        try:
            for round_ in range(8):
                channel = 10 * slot + round_
                proxy.channel = channel
                # Each read must be its own unit's, while the other slots tune meanwhile.
                if proxy.channel != channel or proxy.frequency != round(191.5 + 0.05 * (channel - 1), 6):
                    errors.append((slot, channel, proxy.channel, proxy.frequency))
        except tango.DevFailed as error:
            errors.append((slot, str(error)))
    threads = [threading.Thread(target=drive, args=(s, p)) for s, p in zip(SLOTS, slots)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(120)
    assert not errors and not any(t.is_alive() for t in threads)
    assert [p.channel for p in slots] == [10 * s + 7 for s in SLOTS]
    for p in slots:
        p.channel = 1


def test_a_read_only_device_refuses_every_change_and_serves_reads(floor):
    ro, rw = floor["proxies"]["lab/laser/ro"], floor["proxies"]["lab/laser/1"]
    changes = [lambda: ro.On(), lambda: ro.Off(), lambda: ro.WriteRegister([valdane.CHANNEL, 4]),
               lambda: setattr(ro, "channel", 4), lambda: setattr(ro, "power_setpoint", 12.0),
               lambda: setattr(ro, "fine_tune", 100)]
    for change in changes:
        with pytest.raises(tango.DevFailed) as error:
            change()
        assert "ValdaneLaser_ReadOnly" in str(error.value) and "read-only" in str(error.value)
    assert (rw.channel, rw.power_setpoint, rw.fine_tune, rw.emission) == (1, 10.0, 0, False)
    # The same module, seen through the read-only device.
    assert (ro.channel, ro.ReadRegister(valdane.CHANNEL), ro.serial_number) == (1, 1, "SIM0000001")
    assert ro.state() == tango.DevState.OFF


def test_a_silent_module_fails_reads_with_a_reason_and_comes_back_without_a_restart(floor):
    d, slot = floor["proxies"]["lab/laser/1"], floor["proxies"]["lab/slot/2"]
    d.set_timeout_millis(3000)
    pid = floor["module"].proc.pid
    os.kill(pid, signal.SIGSTOP)
    try:
        with pytest.raises(tango.DevFailed) as error:
            for _ in range(3):
                d.frequency
                time.sleep(0.5)
        # The server's own reason, not the client's 3 s time-out.
        assert reason(error).startswith("ValdaneLaser_"), str(error.value)
        until(lambda: d.state() == tango.DevState.UNKNOWN, what="state UNKNOWN")
        assert "does not answer" in d.status()
        with pytest.raises(tango.DevFailed) as error:
            d.output_power
        assert reason(error) == "ValdaneLaser_NoAnswer" and "does not answer" in str(error.value)
        # The other devices of the server go on.
        assert slot.serial_number == "SIM0000001" and slot.frequency == 191.5
    finally:
        os.kill(pid, signal.SIGCONT)
    until(lambda: d.state() == tango.DevState.OFF, what="state OFF again")
    assert d.frequency == 191.5


def test_a_lost_port_is_unknown_with_the_reason_and_comes_back_when_plugged_in_again(floor):
    gone, d = floor["proxies"]["lab/laser/gone"], floor["proxies"]["lab/laser/1"]
    assert gone.state() == tango.DevState.OFF
    floor["spare"].stop()
    until(lambda: "The port is lost" in gone.status(), what="the status of a lost port")
    assert gone.state() == tango.DevState.UNKNOWN
    with pytest.raises(tango.DevFailed) as error:
        gone.output_power
    assert reason(error) == "ValdaneLaser_PortLost"
    assert answers(gone) and d.channel == 1
    # Another module on the same name: the device opens it again by itself.
    fresh = Simulator("--baud", "9600")
    floor["sims"].append(fresh)
    os.unlink(floor["spare_link"])
    os.symlink(fresh.device, floor["spare_link"])
    until(lambda: gone.state() == tango.DevState.OFF, what="state OFF again")
    assert gone.serial_number == "SIM0000001" and gone.output_power == -30.0


def test_the_program_runs_on_debians_python_whatever_python3_comes_first_on_path(tmp_path):
    import subprocess
    from tango_parts import SERVER
    # Started by its own path, with a python3 first on PATH that would fail.
    fake = tmp_path / "python3"
    fake.write_text("#!/bin/sh\necho 'not this python' >&2\nexit 3\n")
    fake.chmod(0o755)
    env = dict(os.environ, PATH="%s:%s" % (tmp_path, os.environ.get("PATH", "")))
    done = subprocess.run([SERVER, "--version"], env=env, capture_output=True, text=True, timeout=60)
    assert (done.returncode, done.stdout) == (0, "valdane-tango 3.2.15\n"), done.stderr
    # Started by whichever python3 a launcher found first (another interpreter hands over to
    # /usr/bin/python3, where PyTango is): Tango itself answers, under the server's name.
    other = shutil.which("python3", path=os.environ.get("PATH")) or "/usr/bin/python3"
    done = subprocess.run([other, SERVER, "x", "-file=/nonexistent"], capture_output=True, text=True, timeout=60)
    output = done.stdout + done.stderr
    assert "usage :  valdane-tango instance_name" in output and "Error" not in output, output
