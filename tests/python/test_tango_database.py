"""valdane-tango with the real Tango database: MariaDB on a data folder of its own with the schema
of Debian's tango-db, DataBaseds on a loopback port, devices registered through tango.Database(),
the server started by its instance name and a device reached by its name."""
import os
import shutil
import tempfile

import pytest

tango = pytest.importorskip("tango")

from conftest import Simulator  # noqa: E402
from tango_parts import SERVER, ServerProcess, TangoDatabase, until  # noqa: E402


# A process's Tango client reads TANGO_HOST once: the tests of this file, each with a database of
# its own, name the database in full (the server and the clients they start read the variable).
def names(db, device):
    return "tango://%s/%s" % (db.host, device)


def database_of(db):
    host, port = db.host.split(":")
    return tango.Database(host, int(port))


@pytest.fixture
def database(monkeypatch):
    db = TangoDatabase()
    monkeypatch.setenv("TANGO_HOST", db.host)
    yield db
    db.stop()


def register(db, name, props, server="valdane-tango/floor"):
    info = tango.DbDevInfo()
    info.name, info._class, info.server = name, "ValdaneLaser", server
    db.add_device(info)
    db.put_device_property(name, props)


def test_registered_devices_are_served_by_instance_name_and_reached_by_name(database, monkeypatch):
    module, chassis = Simulator("--baud", "9600"), Simulator("--chassis")
    monkeypatch.delenv("VALDANE_BRIDGE_PASSWORD", raising=False)
    server, folder = None, tempfile.mkdtemp(prefix="valdane-tango-")
    try:
        db = database_of(database)
        register(db, "lab/laser/1", {"Port": module.device, "Baud": "9600"})
        register(db, "lab/slot/3", {"Port": chassis.device, "Chassis": "1", "Slot": "3"})
        assert "valdane-tango/floor" in db.get_server_list("valdane-tango/*").value_string
        # Started under another program name, the server is still valdane-tango.
        launcher = os.path.join(folder, "laser-server")
        os.symlink(os.path.abspath(SERVER), launcher)
        server = ServerProcess(["floor"], dict(os.environ), folder, program=launcher)
        # Reached by name, through the database.
        laser, slot = tango.DeviceProxy(names(database, "lab/laser/1")), tango.DeviceProxy(names(database, "lab/slot/3"))
        server.wait_ready(laser)
        until(lambda: laser.state() == tango.DevState.OFF, what="lab/laser/1 connected")
        assert (laser.serial_number, laser.frequency, laser.get_attribute_config("temperature").unit) == \
            ("SIM0000001", 191.5, "°C")
        slot.channel = 4
        assert (slot.channel, laser.channel) == (4, 1)
        # The server's own properties are in the database; nothing there holds a password.
        assert "Password" not in " ".join(db.get_device_property_list("lab/slot/3", "*").value_string)
    finally:
        if server is not None:
            server.stop()
        module.stop()
        chassis.stop()
        shutil.rmtree(folder, ignore_errors=True)


# A client of its own for each try: the access control is asked when a client first reaches a
# device. It prints the reason of a refused write, or "written".
WRITE_CHANNEL = """
import sys, tango
laser = tango.DeviceProxy("lab/laser/1")
try:
    laser.channel = int(sys.argv[1])
    print("written", laser.channel)
except tango.DevFailed as error:
    print(error.args[0].reason)
"""


def test_tangos_access_control_limits_writers_by_user_and_host(database):
    """The README's recipe: everybody reads, one user on one host writes."""
    import getpass
    import subprocess
    module = Simulator("--baud", "9600")
    server, folder = None, tempfile.mkdtemp(prefix="valdane-tango-")
    try:
        register(database_of(database), "lab/laser/1", {"Port": module.device, "Baud": "9600"})
        server = ServerProcess(["floor"], dict(os.environ), folder)
        server.wait_ready(tango.DeviceProxy(names(database, "lab/laser/1")))
        ac = database.start_access_control()
        ac.RemoveDeviceForUser(["*", "*/*/*", "write"])
        ac.AddDeviceForUser(["*", "*/*/*", "read"])

        def write(channel):
            return subprocess.run(["/usr/bin/python3", "-c", WRITE_CHANNEL, str(channel)], capture_output=True,
                                  text=True, timeout=60).stdout.strip()
        assert write(3) == "API_ReadOnlyMode"
        # The client's host is known by its network addresses: this user writes from any of them...
        ac.AddAddressForUser([getpass.getuser(), "*.*.*.*"])
        ac.AddDeviceForUser([getpass.getuser(), "lab/laser/*", "write"])
        assert write(3) == "written 3"
        # ... and, allowed only on another host, reads only.
        ac.RemoveAddressForUser([getpass.getuser(), "*.*.*.*"])
        ac.AddAddressForUser([getpass.getuser(), "10.1.2.17"])
        assert write(4) == "API_ReadOnlyMode"
        assert tango.DeviceProxy(names(database, "lab/laser/1")).channel == 3
    finally:
        if server is not None:
            server.stop()
        module.stop()
        shutil.rmtree(folder, ignore_errors=True)
