"""The register model and frames as a console user meets them."""
import copy

import pytest

import valdane
from valdane import BitField, HostBoundPacket, ModuleBoundPacket, Register, binaryString

EXCEEDS = "Value exceeds length of this bit field."


def test_register_table_and_field_accessors():
    r = Register(valdane.NOP, 0x0010)
    assert str(r) == repr(r)
    assert str(r).splitlines()[0] == "000000000000000000010000 Register 0x10 "
    assert str(r).splitlines()[-1] == "                    0000 ERROR_FIELD  0x0 OK  "
    assert str(r.fieldMrdy()) == "True"
    assert r.header() == ["PENDING", "LOCKED", "MRDY", "ERROR_FIELD"]

    field = r.fieldErrorField()
    field.value("VSE")  # writing through the returned field changes the register
    assert r.data() == 0x001F
    assert r.fieldErrorField(b"OK") is None
    assert r.data() == 0x0010
    with pytest.raises(ValueError, match="^XYZ is an unknown symbol.$"):
        r.fieldErrorField("XYZ")
    assert r.data() == 0x0010

    with pytest.raises(KeyError, match="PENDING"):
        Register(valdane.CHANNEL).fieldPending()
    with pytest.raises(AttributeError):
        Register(0).fieldNoSuchThing
    assert "fieldCurrentBaudRate" in dir(Register(valdane.IOCAP))


def test_field_outlives_temporary_register():
    field = Register(valdane.IOCAP, 0x0044).fieldCurrentBaudRate()
    assert field.cipher() == "115200"


@pytest.mark.parametrize("make, message", [
    (lambda: Register(0x30, 65536), EXCEEDS),
    (lambda: Register(256), EXCEEDS),
    (lambda: Register(0x30, 2**100), EXCEEDS),
    (lambda: Register(0x30, 70000.0), EXCEEDS),
    (lambda: Register(0).fieldErrorField(2**70), EXCEEDS),
])
def test_oversized_values_give_the_width_error(make, message):
    with pytest.raises(ValueError) as e:
        make()
    assert str(e.value) == message


@pytest.mark.parametrize("make", [
    lambda: Register(0x30, 5.0),
    lambda: Register(0x30, "5"),
    lambda: Register(0).fieldMrdy(1.0),
    lambda: BitField("X", 8).value(2.5),
])
def test_wrong_kinds_are_type_errors(make):
    with pytest.raises(TypeError):
        make()


def test_register_values():
    r = Register(0x30, -1)
    assert (r.address(), r.data(), r.name()) == (48, 65535, "CHANNEL")
    assert Register(0x30, 5).buffer() == b"\x05\x00\x30"
    assert Register(0x64).name() == "WFREQTH2 "
    assert Register(12).name() == "0xc" and Register(12).header() == []
    assert len(str(Register(12)).splitlines()) == 3
    assert Register(0x30).data() == 0
    r.data(-32768)
    assert r.data() == 32768


def test_bit_field_tree_text_and_copy():
    x = BitField("X", 8)
    x.addChild(BitField("HI", 4, 4))
    x.addChild(BitField(b"LO", 4, 0))
    x["HI"] = 5
    assert x.value() == 0x50
    assert x.value(0xA3) is x
    assert (x["HI"].value(), x["LO"].value()) == (10, 3)
    assert repr(x) == "10100011 X  0xa3 \n1010     HI  0xa \n    0011 LO  0x3 "
    assert len(x) == 8 and str(x) == ""
    with pytest.raises(ValueError, match="^Bitfield 'LO' is out of bounds.$"):
        x.addChild(BitField("LO", 4, 5))
    with pytest.raises(KeyError):
        x["MISSING"]
    y = copy.deepcopy(x)
    y["LO"] = 0
    assert (x.value(), y.value()) == (0xA3, 0xA0)

    f = BitField("F", 12)
    f.value(0xABC)
    assert f.toString() == b"\x0a\xbc"
    f.fromString("\x0a\xbb")
    assert f.value() == 0xABB
    assert BitField("S", 4, 0, {0: "OK", 1: "XE"}).ciphers() == {0: "OK", 1: "XE"}
    assert binaryString(0x5A, 8, 4) == "0101.1010"
    assert binaryString(5, 6, 4) == "0000.0101"
    assert binaryString(5, 3) == "101"


def test_frames():
    m = ModuleBoundPacket()
    m.mode("WRITE")
    m.register(0x30)
    m.data(5)
    m.checksum(m.computedChecksum())
    assert m.buffer() == b"\x71\x30\x00\x05"
    assert str(m) == "MODULE_BOUND_PACKET 0x71300005"
    assert repr(m).splitlines()[3] == "       1                         MODE                       0x1 WRITE"
    with pytest.raises(ValueError, match="^write is an unknown symbol.$"):
        m.mode("write")

    h = HostBoundPacket()
    assert str(h) == "HOST_BOUND_PACKET   0x04000000"
    h.buffer(b"\x60\x30\x00\x05")
    assert (str(h.status()), str(h.communicationError()), h.checksum(), h.computedChecksum()) == ("OK", "FALSE", 6, 6)
    h.status("CP")
    assert h.status().value() == 3
    with pytest.raises(TypeError):
        h.status(1)
    with pytest.raises(ValueError):
        h.buffer(b"\x00\x01\x02")
    assert h.buffer()[1:] == b"\x30\x00\x05"
    h.buffer(b"\xc8\xc8\xc8\xc8")
    assert h.buffer() == b"\xc8\xc8\xc8\xc8"


def test_address_constants():
    names = [n for n in dir(valdane) if n.isupper() and n != "ITLA"]
    assert len(names) == 110
    assert (valdane.NOP, valdane.CHANNEL, valdane.SYLKSWEEP_CONSTANTS, valdane.WFREQTH2) == (0, 48, 248, 100)
