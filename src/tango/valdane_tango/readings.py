"""What a ValdaneLaser device reads from its module, in engineering units (never the module's
x100 units): the calls of the command object behind each attribute, and the module's status
words read as the names of the flags that are set.

Where an attribute is a quantity of the monitor's table (`valdane.quantities()`), it takes that
quantity's unit and description from the table, so the two never disagree."""
import valdane

from .line import check

# The fatal and warning conditions that set the device's state (FAULT, ALARM): the summary bit
# and the live conditions. The latched bits (XEL, CEL, MRL, CRL and the ...L copies) are listed
# among the set flags but leave the state alone: a refused write latches XEL, for one.
FATAL_CONDITIONS = {"FATAL", "FVSF", "FFREQ", "FTHERM", "FPWR"}
WARNING_CONDITIONS = {"ALM", "WVSF", "WFREQ", "WTHERM", "WPWR"}


def _number(command, scale, decimals):
    def read(it):
        status, raw = getattr(it, command)()
        check(it, status, command + "()")
        return round(raw / scale, decimals) if decimals else int(raw) // scale
    return read


def _text(command):
    def read(it):
        status, value = getattr(it, command)()
        check(it, status, command + "()")
        return value[1]
    return read


def _list(command, scale, decimals):
    def read(it):
        status, value = getattr(it, command)()
        check(it, status, command + "()")
        return [round(raw / scale, decimals) for raw in value[1]]
    return read


def set_flags(register):
    """The names of the set flags of a status register (STATUSF, STATUSW)."""
    data = register.data()
    names = register.header()
    # header() lists the fields from the most significant bit down, one bit each.
    return [name for bit, name in zip(range(15, -1, -1), names) if data >> bit & 1]


def _flags(command):
    def read(it):
        status, register = getattr(it, command)()
        check(it, status, command + "()")
        return set_flags(register)
    return read


def emitting(it):
    status, register = it.resena()
    check(it, status, "resena()")
    return register.fieldSena().value() != 0


def pending(it):
    status, register = it.nop()
    check(it, status, "nop()")
    return register.fieldPending().value() != 0


class Reading:
    """One attribute: its name, the monitor quantity it shows (or None), its unit where the table
    has none, its format and its read. `identity` readings are read once per connection."""

    def __init__(self, name, read, quantity=None, unit="", fmt="", description="", kind=float,
                 identity=False, spectrum=0):
        self.name, self.read, self.quantity = name, read, quantity
        self.unit, self.fmt, self.description = unit, fmt, description
        self.kind, self.identity, self.spectrum = kind, identity, spectrum
        if quantity is not None:
            self.unit, what = valdane.quantities()[quantity]
            self.description = "%s (the monitor's quantity %s)" % (what, quantity)


READINGS = [
    Reading("output_power", _number("oop", 100, 2), "oop", fmt="%.2f"),
    Reading("power_setpoint", _number("pwr", 100, 2), "pwr", fmt="%.2f"),
    Reading("frequency", _number("lf", 1, 6), "lf", fmt="%.6f"),
    Reading("channel", _number("channel", 1, 0), "channel", fmt="%d", kind=int),
    Reading("fine_tune", _number("ftf", 1, 0), "ftf", fmt="%d", kind=int),
    Reading("grid_spacing", _number("grid", 10, 1), unit="GHz", fmt="%.1f", description="grid spacing"),
    Reading("first_channel_frequency", _number("fcf", 1, 6), unit="THz", fmt="%.6f",
            description="frequency of channel 1"),
    Reading("temperature", _number("ctemp", 100, 2), "ctemp", fmt="%.2f"),
    Reading("currents", _list("currents", 10, 1), "currents", fmt="%.1f", spectrum=16),
    Reading("temperatures", _list("temps", 100, 2), "temps", fmt="%.2f", spectrum=16),
    Reading("emission", emitting, kind=bool, description="laser emission enabled (RESENA SENA)"),
    Reading("fatal_flags", _flags("statusF"), kind=str, spectrum=16,
            description="the names of the set flags of the fatal status register (STATUSF)"),
    Reading("warning_flags", _flags("statusW"), kind=str, spectrum=16,
            description="the names of the set flags of the warning status register (STATUSW)"),
    Reading("serial_number", _text("serNo"), kind=str, identity=True, description="serial number"),
    Reading("model", _text("model"), kind=str, identity=True, description="model"),
    Reading("firmware", _text("release"), kind=str, identity=True, description="firmware release"),
    Reading("manufacturer", _text("mfgr"), kind=str, identity=True, description="manufacturer"),
    Reading("frequency_min", _number("lfl", 1, 6), unit="THz", fmt="%.6f", identity=True,
            description="lowest frequency of the laser"),
    Reading("frequency_max", _number("lfh", 1, 6), unit="THz", fmt="%.6f", identity=True,
            description="highest frequency of the laser"),
    Reading("power_min", _number("opsl", 100, 2), unit="dBm", fmt="%.2f", identity=True,
            description="lowest power set point"),
    Reading("power_max", _number("opsh", 100, 2), unit="dBm", fmt="%.2f", identity=True,
            description="highest power set point"),
]

BY_NAME = {r.name: r for r in READINGS}
