"""The Tango device class ValdaneLaser: one device per laser unit, on a line of its own or on one
that it shares with the other units behind the same chassis controller."""
import threading
import time

import tango
import valdane
from tango import AttrWriteType, DevState, DispLevel
from tango.server import Device, attribute, command, device_property

from . import line as lines
from .readings import BY_NAME, FATAL_CONDITIONS, READINGS, WARNING_CONDITIONS, emitting, pending, set_flags

# A client waits 3 s for a reply by default: a request gives up on the line before that, so that
# the client gets the reason rather than its own time-out.
REQUEST_DEADLINE = 2.5
# The attributes whose change and archive events the server's polling pushes.
EVENT_ATTRIBUTES = ("output_power", "frequency", "temperature")
# How long the polling waits for one round on the line: a silent module costs 2 s per exchange,
# a baud-rate search several seconds.
POLL_DEADLINE = 60.0

_TYPES = {float: tango.DevDouble, int: tango.DevLong, bool: tango.DevBoolean, str: tango.DevString}


def _fail(reason, text, origin):
    tango.Except.throw_exception("ValdaneLaser_" + reason, text, origin)


def _attribute(reading, **extra):
    options = dict(name=reading.name, dtype=_TYPES[reading.kind], unit=reading.unit, doc=reading.description,
                   label=reading.name.replace("_", " "))
    if reading.fmt:
        options["format"] = reading.fmt
    if reading.spectrum:
        options.update(dtype=(_TYPES[reading.kind],), max_dim_x=reading.spectrum)
    options.update(extra)
    return attribute(**options)


class ValdaneLaser(Device):
    """A tunable laser module on a serial line (directly, or behind a chassis controller)."""

    Port = device_property(dtype=str, doc="COM number (3 or COM3), device path, or network port "
                           "(socket://HOST:PORT, rfc2217://HOST:PORT)")
    Baud = device_property(dtype=int, default_value=0, doc="baud rate of a direct line; 0: found by trying")
    Chassis = device_property(dtype=int, default_value=0, doc="chassis number behind a chassis controller; "
                              "0: the module is on the line directly")
    Slot = device_property(dtype=int, default_value=1, doc="slot of the unit in the chassis")
    Device = device_property(dtype=int, default_value=1, doc="device number of the unit in the chassis")
    ReadOnly = device_property(dtype=bool, default_value=False,
                               doc="refuse every write and every command that changes the module")
    PollingPeriod = device_property(dtype=int, default_value=1000,
                                    doc="milliseconds between the server's readings of state and events")

    # --- life cycle -----------------------------------------------------------------------------

    def init_device(self):
        super().init_device()
        self._state, self._status = DevState.UNKNOWN, "Connecting."
        self._silent_since = None
        self._lost_reason = "NoAnswer"
        self._identity = {}
        self._events = {}
        self._stop = threading.Event()
        self._line = None
        self._poller = None
        try:
            self._unit = (self.Chassis, self.Slot, self.Device) if self.Chassis else None
            if self.Port is None:
                raise ValueError("the device property Port is not set")
            self._line = lines.line_for(self.Port, self._unit is not None, self.Baud)
        except ValueError as error:
            self._set(DevState.FAULT, "Not configured: %s." % error)
            return
        for name in EVENT_ATTRIBUTES:
            self.set_change_event(name, True, False)
            self.set_archive_event(name, True, False)
        self.set_change_event("State", True, False)
        self.set_archive_event("State", True, False)
        self._poller = threading.Thread(target=self._poll, args=(self._stop,),
                                        name="valdane-tango poll " + self.get_name(), daemon=True)
        self._poller.start()

    def delete_device(self):
        # Also the first half of the standard Init, which then reconnects: the port is closed
        # and the next exchange opens it again.
        self._stop.set()
        if self._poller is not None:
            # A round in progress ends by itself (the poller then sees its stop); no need to
            # hold Init or the server's end for a silent module's exchanges.
            self._poller.join(REQUEST_DEADLINE)
            self._poller = None
        if self._line is not None:
            self._line.reconnect()
            lines.release(self._line)
            self._line = None

    def dev_state(self):
        return self._state

    def dev_status(self):
        return self._status

    # --- the line -------------------------------------------------------------------------------

    def _where(self):
        if self._unit is None:
            return "on %s" % self.Port
        return "in chassis %d slot %d device %d on %s" % (self._unit + (self.Port,))

    def _call(self, what, work):
        """Runs work(it) for this unit; a failure reaches the client as a DevFailed that says why."""
        origin = "%s %s" % (self.get_name(), what)
        if self._line is None:
            _fail("NotConfigured", self._status, origin)
        if self._silent_since is not None:
            _fail(self._lost_reason, self._status, origin)
        try:
            return self._line.run(self._unit, work, REQUEST_DEADLINE)
        except lines.Refused as error:
            _fail("Refused", str(error), origin)
        except lines.NoAnswer as error:
            self._lost("NoAnswer", "The module %s does not answer (%s)" % (self._where(), error))
            _fail("NoAnswer", self._status, origin)
        except lines.PortLost as error:
            self._lost("PortLost", "The port is lost: %s" % error)
            _fail("PortLost", self._status, origin)
        except lines.TimedOut as error:
            _fail("TimedOut", "%s: %s" % (what, error), origin)
        except (OSError, RuntimeError, ValueError, TypeError) as error:
            _fail("Failed", "%s: %s" % (what, error), origin)

    def _read(self, name):
        reading = BY_NAME[name]
        if reading.identity and name in self._identity:
            return self._identity[name]
        return self._call("read " + name, reading.read)

    def _writable(self, what):
        if self.ReadOnly:
            _fail("ReadOnly", "%s is read-only (device property ReadOnly): %s refused." % (self.get_name(), what),
                  "%s %s" % (self.get_name(), what))

    def _write(self, what, command, value):
        self._writable(what)

        def write(it):
            status, _ = getattr(it, command)(value)
            lines.check(it, status, "%s(%r)" % (command, value))
        self._call(what, write)

    # --- state and events: the server's own polling ----------------------------------------------

    def _set(self, state, status):
        changed = state != self._state
        self._state, self._status = state, status
        # The State events carry the state that Tango keeps for the device.
        self.set_state(state)
        self.set_status(status)
        if changed:
            try:
                self.push_change_event("State", state)
                self.push_archive_event("State", state)
            except tango.DevFailed:
                pass

    def _lost(self, reason, text):
        self._lost_reason = reason
        if self._silent_since is None:
            self._silent_since = time.strftime("%H:%M:%S")
        self._set(DevState.UNKNOWN, "%s since %s; the server tries again every %.1f s." %
                  (text, self._silent_since, self.PollingPeriod / 1000.0))

    def _round(self, it):
        """One polling round on the line: state, status and the event values."""
        if self._silent_since is not None:
            # A reply that came after its exchange had given up would answer the next request.
            it.flushBuffer()
        values = {}
        values["pending"] = pending(it)
        for register in ("statusF", "statusW"):
            status, value = getattr(it, register)()
            lines.check(it, status, register + "()")
            values[register] = set_flags(value)
        values["emitting"] = emitting(it)
        for name in EVENT_ATTRIBUTES:
            values[name] = BY_NAME[name].read(it)
        if not self._identity:
            values["identity"] = {r.name: r.read(it) for r in READINGS if r.identity}
            status, values["fine_tune_range"] = it.ftfR()
            lines.check(it, status, "ftfR()")
        return values

    def _poll(self, stop):
        # Its own stop event: an Init makes the device a new one while this round may still run.
        line = self._line
        with tango.EnsureOmniThread():
            while not stop.is_set():
                self._poll_once(line, stop)
                stop.wait(max(0.05, self.PollingPeriod / 1000.0))

    def _poll_once(self, line, stop):
        values, lost, failed = None, None, None
        try:
            values = line.run(self._unit, self._round, POLL_DEADLINE)
        except lines.NoAnswer as error:
            lost = "NoAnswer", "The module %s does not answer (%s)" % (self._where(), error)
        except lines.PortLost as error:
            lost = "PortLost", "The port is lost: %s" % error
        except (lines.Refused, lines.TimedOut, OSError, RuntimeError, ValueError) as error:
            failed = "The module %s: %s." % (self._where(), error)
        if stop.is_set():
            return
        if lost:
            return self._lost(*lost)
        if failed:
            return self._set(DevState.UNKNOWN, failed)
        self._silent_since = None
        if "identity" in values:
            self._identity = values["identity"]
            self._limit("power_setpoint", self._identity["power_min"], self._identity["power_max"])
            self._limit("fine_tune", -values["fine_tune_range"], values["fine_tune_range"])
        self._set(*self._judge(values))
        for name in EVENT_ATTRIBUTES:
            if self._events.get(name) != values[name]:
                self._events[name] = values[name]
                try:
                    self.push_change_event(name, values[name])
                    self.push_archive_event(name, values[name])
                except tango.DevFailed:
                    pass

    def _limit(self, name, low, high):
        """Sets the write limits of an attribute to the module's own, so that Tango refuses a
        value outside them before it reaches the line."""
        try:
            attr = self.get_device_attr().get_attr_by_name(name)
            props = attr.get_properties()
            props.min_value, props.max_value = str(low), str(high)
            attr.set_properties(props)
        except tango.DevFailed:
            pass

    def _judge(self, v):
        fatal = [f for f in v["statusF"] if f in FATAL_CONDITIONS]
        warning = [f for f in v["statusW"] if f in WARNING_CONDITIONS]
        if fatal:
            return DevState.FAULT, "Fatal flags set: %s." % ", ".join(fatal)
        if warning:
            return DevState.ALARM, "Warning flags set: %s." % ", ".join(warning)
        if v["pending"]:
            return DevState.MOVING, "The module reports a pending operation (tuning or settling)."
        if v["emitting"]:
            return DevState.ON, "Emitting at %.2f dBm, %.6f THz; settled." % (v["output_power"], v["frequency"])
        return DevState.OFF, "Not emitting."

    # --- attributes ------------------------------------------------------------------------------

    output_power = _attribute(BY_NAME["output_power"])
    power_setpoint = _attribute(BY_NAME["power_setpoint"], access=AttrWriteType.READ_WRITE)
    frequency = _attribute(BY_NAME["frequency"])
    channel = _attribute(BY_NAME["channel"], access=AttrWriteType.READ_WRITE, min_value=1)
    fine_tune = _attribute(BY_NAME["fine_tune"], access=AttrWriteType.READ_WRITE)
    grid_spacing = _attribute(BY_NAME["grid_spacing"])
    first_channel_frequency = _attribute(BY_NAME["first_channel_frequency"])
    temperature = _attribute(BY_NAME["temperature"])
    currents = _attribute(BY_NAME["currents"])
    temperatures = _attribute(BY_NAME["temperatures"])
    emission = _attribute(BY_NAME["emission"])
    fatal_flags = _attribute(BY_NAME["fatal_flags"])
    warning_flags = _attribute(BY_NAME["warning_flags"])
    serial_number = _attribute(BY_NAME["serial_number"])
    model = _attribute(BY_NAME["model"])
    firmware = _attribute(BY_NAME["firmware"])
    manufacturer = _attribute(BY_NAME["manufacturer"])
    frequency_min = _attribute(BY_NAME["frequency_min"])
    frequency_max = _attribute(BY_NAME["frequency_max"])
    power_min = _attribute(BY_NAME["power_min"])
    power_max = _attribute(BY_NAME["power_max"])

    def read_output_power(self): return self._read("output_power")
    def read_power_setpoint(self): return self._read("power_setpoint")
    def read_frequency(self): return self._read("frequency")
    def read_channel(self): return self._read("channel")
    def read_fine_tune(self): return self._read("fine_tune")
    def read_grid_spacing(self): return self._read("grid_spacing")
    def read_first_channel_frequency(self): return self._read("first_channel_frequency")
    def read_temperature(self): return self._read("temperature")
    def read_currents(self): return self._read("currents")
    def read_temperatures(self): return self._read("temperatures")
    def read_emission(self): return self._read("emission")
    def read_fatal_flags(self): return self._read("fatal_flags")
    def read_warning_flags(self): return self._read("warning_flags")
    def read_serial_number(self): return self._read("serial_number")
    def read_model(self): return self._read("model")
    def read_firmware(self): return self._read("firmware")
    def read_manufacturer(self): return self._read("manufacturer")
    def read_frequency_min(self): return self._read("frequency_min")
    def read_frequency_max(self): return self._read("frequency_max")
    def read_power_min(self): return self._read("power_min")
    def read_power_max(self): return self._read("power_max")

    def write_power_setpoint(self, dbm):
        self._write("write power_setpoint", "pwr", int(round(dbm * 100)))

    def write_channel(self, number):
        self._write("write channel", "channel", int(number))

    def write_fine_tune(self, mhz):
        self._write("write fine_tune", "ftf", int(mhz))

    # --- commands --------------------------------------------------------------------------------

    def _emission(self, on):
        what = "On" if on else "Off"
        self._writable(what)

        def switch(it):
            status, _ = it.resena(sena=1 if on else 0)
            lines.check(it, status, "resena(sena=%d)" % on)
        self._call(what, switch)

    @command
    def On(self):
        """Switches the laser's emission on (RESENA SENA = 1)."""
        self._emission(True)

    @command
    def Off(self):
        """Switches the laser's emission off (RESENA SENA = 0)."""
        self._emission(False)

    @command(dtype_in=int, doc_in="register address, 0 to 255", dtype_out=int, doc_out="the register's data",
             display_level=DispLevel.EXPERT)
    def ReadRegister(self, address):
        if not 0 <= address <= 0xFF:
            _fail("BadArgument", "A register address is 0 to 255, not %d." % address, self.get_name() + " ReadRegister")

        def read(it):
            status, register = it.register(valdane.Register(address), 0)
            lines.check(it, status, "reading register 0x%02X" % address)
            return register.data()
        return self._call("ReadRegister", read)

    @command(dtype_in=(int,), doc_in="[register address, data]", dtype_out=str,
             doc_out="the module's status text (OK, XE, ...)", display_level=DispLevel.EXPERT)
    def WriteRegister(self, pair):
        origin = self.get_name() + " WriteRegister"
        if len(pair) != 2 or not 0 <= pair[0] <= 0xFF or not 0 <= pair[1] <= 0xFFFF:
            _fail("BadArgument", "WriteRegister takes [address 0 to 255, data 0 to 65535], not %s." % list(pair), origin)
        self._writable("WriteRegister")
        address, data = int(pair[0]), int(pair[1])

        def write(it):
            status, _ = it.register(valdane.Register(address, data), 1)
            if status not in ("OK", "XE", "CP", "AEA"):
                lines.check(it, status, "writing register 0x%02X" % address)
            return status
        return self._call("WriteRegister", write)
