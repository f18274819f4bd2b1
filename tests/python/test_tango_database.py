"""valdane-tango with the real Tango database: MariaDB on a data folder of its own with the schema
of Debian's tango-db, DataBaseds on a loopback port, devices registered through tango.Database(),
the server started by its instance name and a device reached by its name."""
import os
import shutil
import tempfile

import pytest

tango = pytest.importorskip("tango")

from conftest import Simulator  # noqa: E402
from tango_parts import ServerProcess, TangoDatabase, until  # noqa: E402


@pytest.fixture
def database(monkeypatch):
    db = TangoDatabase()
    monkeypatch.setenv("TANGO_HOST", db.host)
    yield db
    db.stop()


def test_registered_devices_are_served_by_instance_name_and_reached_by_name(database, monkeypatch):
    module, chassis = Simulator("--baud", "9600"), Simulator("--chassis")
    monkeypatch.delenv("VALDANE_BRIDGE_PASSWORD", raising=False)
    server, folder = None, tempfile.mkdtemp(prefix="valdane-tango-")
    try:
        db = tango.Database()
        for name, props in (("lab/laser/1", {"Port": module.device, "Baud": "9600"}),
                            ("lab/slot/3", {"Port": chassis.device, "Chassis": "1", "Slot": "3"})):
            info = tango.DbDevInfo()
            info.name, info._class, info.server = name, "ValdaneLaser", "valdane-tango/floor"
            db.add_device(info)
            db.put_device_property(name, props)
        assert "valdane-tango/floor" in db.get_server_list("valdane-tango/*").value_string
        server = ServerProcess(["floor"], dict(os.environ), folder)
        laser, slot = tango.DeviceProxy("lab/laser/1"), tango.DeviceProxy("lab/slot/3")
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
