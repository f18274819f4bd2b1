"""Arguments a careless or hostile caller gives: each is converted, or refused with an ordinary
Python error, before anything reaches the module."""
import decimal
import fractions
import math
import time

import pytest

import valdane
from valdane import ITLA, BitField, Register, binaryString
from hostile_objects import HostileError, Index, RaisingBool, RaisingIndex, nested


@pytest.fixture
def it(it):
    """The connected command object, with a known power set."""
    assert it.pwr(1300) == ("OK", 1300)
    return it


def test_integers_by_the_index_protocol(it):
    assert it.pwr(Index(1200)) == ("OK", 1200)
    assert it.channel(Index(7)) == ("OK", 7)
    assert Register(Index(0x31), Index(1300)).data() == 1300
    assert Register(0x31, Index(-2)).data() == 65534
    assert Register(0x31, -2 ** 70 - 1).data() == 65535  # low 16 bits, as for any negative data
    assert binaryString(Index(5), Index(3)) == "101"


@pytest.mark.parametrize("call, error", [
    (lambda it: it.pwr(decimal.Decimal(1300)), TypeError),
    (lambda it: it.channel(fractions.Fraction(7)), TypeError),
    (lambda it: it.pwr(complex(1, 0)), TypeError),
    (lambda it: it.fcf(decimal.Decimal("193.1")), TypeError),
    (lambda it: it.statusF(xel=decimal.Decimal(1)), TypeError),
    (lambda it: it.srqT(dis=fractions.Fraction(1)), TypeError),
    (lambda it: it.ioCap(decimal.Decimal(9600)), TypeError),
    (lambda it: it.pwr(RaisingBool()), HostileError),
    (lambda it: it.register(Register(0x31, 5), RaisingBool()), HostileError),
    (lambda it: it.pwr(RaisingIndex()), HostileError),
    (lambda it: it.pwr("\ud800"), UnicodeError),
    (lambda it: it.write_string("\udfff"), UnicodeError),
    (lambda it: it.register(nested(100000)), ValueError),
    (lambda it: it.isLocked(math.nan), ValueError),
    (lambda it: it.isLocked(math.inf), ValueError),
    (lambda it: it.isLocked(-1), ValueError),
    (lambda it: it.debugLevel(2 ** 32 + 1), ValueError),
])
def test_refused_before_the_first_frame(it, call, error):
    """The module keeps power 1300 and no frame follows the last good read."""
    last = it.toModulePacket().buffer()
    started = time.monotonic()
    with pytest.raises(error) as raised:
        call(it)
    assert time.monotonic() - started < 1.0
    assert "cast" not in str(raised.value)
    assert it.toModulePacket().buffer() == last
    assert it.pwr() == ("OK", 1300)
    assert it.debugLevel() == 0


def test_register_model_refuses_other_numbers():
    with pytest.raises(TypeError, match="decimal.Decimal"):
        Register(0x31, decimal.Decimal(1300))
    with pytest.raises(TypeError, match="Fraction"):
        Register(fractions.Fraction(0x31))
    field = BitField("X", 8)
    with pytest.raises(TypeError, match="Decimal"):
        field.value(decimal.Decimal(3))
    with pytest.raises(HostileError):
        field.value(RaisingIndex())
    assert field.value() == 0


@pytest.mark.parametrize("args, error", [
    ((5, 18, 2 ** 30), ValueError),
    ((5, 2 ** 31 - 1), ValueError),
    ((5, 2 ** 32 + 1), ValueError),
    ((5, 8, 2 ** 32 + 1), ValueError),
    ((5, 65), ValueError),
    ((5, 0), ValueError),
    ((5, 8, 0), ValueError),
    ((5, 8.0), TypeError),
    ((5.0, 8), TypeError),
    ((decimal.Decimal(5), 8), TypeError),
])
def test_binary_string_is_bounded(args, error):
    started = time.monotonic()
    with pytest.raises(error):
        binaryString(*args)
    assert time.monotonic() - started < 0.5


def test_binary_string_up_to_the_longest_field():
    assert binaryString(-1, 64) == "1" * 64
    assert binaryString(5, 8, 64) == "0" * 61 + "101"
    assert binaryString(2 ** 70 + 5, 3) == "101"


@pytest.mark.parametrize("call, error, expected", [
    (lambda: BitField(5, 8), TypeError, "name"),
    (lambda: BitField("A", 8).name(5), TypeError, "name"),
    (lambda: BitField("A", 8).fromString(5), TypeError, "bytes or a str"),
    (lambda: BitField("\ud800", 8), UnicodeError, "surrogate"),
    (lambda: BitField("A", 8, 0, {0: "\ud800"}), UnicodeError, "surrogate"),
    (lambda: BitField("A", 16).fromString("\ud800"), ValueError, "does not fit in a byte"),
    (lambda: valdane.HostBoundPacket().buffer("\ud800\ud800\ud800\ud800"), ValueError, ""),
    (lambda: valdane.HostBoundPacket().status("\ud800"), UnicodeError, "surrogate"),
    (lambda: ITLA().connect("\ud800"), UnicodeError, "surrogate"),
    # An instance made without __init__ holds no command object; a member called with another object.
    (lambda: ITLA.__new__(ITLA).nop(), TypeError, "never initialised"),
    (lambda: ITLA.__new__(ITLA).baud, TypeError, "never initialised"),
    (lambda: ITLA.baud.fget(5), TypeError, "command object, not 'int'"),
])
def test_errors_say_what_was_expected(call, error, expected):
    with pytest.raises(error, match=expected) as raised:
        call()
    assert "Unable to cast" not in str(raised.value)


def test_every_field_of_the_command_object_reads():
    it = ITLA()
    fields = ["baud", "port", "debug_level", "module_packet", "Calvix", "Calvix_AEA", "chassis", "slot", "device",
              "legacy", "ICR", "Ambrel", "AnalogArray", "Merrow"]
    values = {name: getattr(it, name) for name in fields}
    assert values == {"baud": 0, "port": 0, "debug_level": 0, "module_packet": None, "Calvix": 0, "Calvix_AEA": b"",
                      "chassis": 1, "slot": 1, "device": 1, "legacy": 0, "ICR": 0, "Ambrel": 0, "AnalogArray": 0,
                      "Merrow": 0}
