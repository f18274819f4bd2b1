"""valdane-tango: the Tango device server of the laser modules (device class ValdaneLaser)."""
import sys

SERVER_NAME = "valdane-tango"

USAGE = """Usage: valdane-tango INSTANCE [-file=DEVICES] [-ORBendPoint giop:tcp:HOST:PORT] [-vN]
       valdane-tango --help | --version

A Tango device server for tunable laser modules: device class ValdaneLaser, one device per laser
unit, on a serial port, a terminal server's network port, or behind a chassis controller.
It serves the devices registered under valdane-tango/INSTANCE in the database that TANGO_HOST
names, or, with -file=DEVICES, those of a Tango device file without a database (then give the
port to listen on with -ORBendPoint). The other options are Tango's own.

Device properties: Port (a COM number, a device path, or socket://HOST:PORT and
rfc2217://HOST:PORT), Baud (0: found by trying), Chassis, Slot and Device (a unit behind a
chassis controller), ReadOnly (refuse writes and the commands that change the module),
PollingPeriod (milliseconds between the server's readings for state and events, default 1000).
The chassis controller's password comes from VALDANE_BRIDGE_PASSWORD in the server's
environment.
"""


def main(argv=None):
    argv = list(sys.argv if argv is None else argv)
    if len(argv) > 1 and argv[1] in ("--help", "-h"):
        sys.stdout.write(USAGE)
        return 0
    if len(argv) > 1 and argv[1] == "--version":
        from ._version import VERSION
        print("%s %s" % (SERVER_NAME, VERSION))
        return 0
    from tango.server import run

    from .device import ValdaneLaser
    # The server's name is its program's, whatever path or launcher started it.
    return run((ValdaneLaser,), args=[SERVER_NAME] + argv[1:])

