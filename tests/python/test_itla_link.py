"""The command object's link as a console user drives it, against the virtual module."""
import inspect
import threading

import pytest

import valdane
from conftest import quick_itla
from valdane import ITLA, HostBoundPacket, ModuleBoundPacket, Register


def test_signatures_and_help_lines():
    assert str(inspect.signature(ITLA.connect)) == "(self, port=1, baud=None)"
    assert str(inspect.signature(ITLA.isLocked)) == "(self, timeout=25.0)"
    assert str(inspect.signature(ITLA.register)) == "(self, register=None, write=0)"
    assert ITLA.nop.__doc__ == "Read only; NOP register"
    assert (ITLA.DEBUG_REGISTER, ITLA.DEBUG_PACKET, ITLA.DEBUG_PACKET_STRING) == (3, 12, 32)


def test_fresh_object():
    it = quick_itla()
    assert repr(it) == str(it) == "Description: ITLA\nPort       : COM0\nBaud       : 0\n"
    assert it.register() == ("OK", None)
    assert it.packet() is None and it.toModulePacket() is None
    assert it.debugLevel() == 0
    assert (it.legacy, it.ICR, it.Calvix, it.Calvix_AEA, it.chassis) == (0, 0, 0, b"", 1)
    assert it.connect("abc") == (0, "Invalid Port Entry")
    it.disconnect()
    for call in (it.nop, it.reset, lambda: it.read(4), lambda: it.write_string("x"), lambda: it.isLocked(0)):
        with pytest.raises(RuntimeError, match="connect"):
            call()
    it.flushBuffer()


def test_fields_of_the_command_object_read_and_set():
    it = quick_itla()
    assert (it.Ambrel, it.AnalogArray, it.Merrow, it.slot, it.device) == (0, 0, 0, 1, 1)
    marker = object()
    for name, value in [("legacy", True), ("ICR", "yes"), ("Ambrel", 1), ("AnalogArray", [1]),
                        ("Merrow", 0.0), ("chassis", 2), ("slot", 4.5), ("device", False)]:
        setattr(it, name, value)
        assert getattr(it, name) == value
    it.Merrow = marker  # any object is a switch, kept by its truth
    assert it.Merrow is True
    assert it.write_string_Calvix(0x30, 0xABCD, "WRITE") == b"byp 2,4,0,1,30,ab,cd;"
    with pytest.raises(TypeError):
        it.chassis = "one"
    with pytest.raises(ValueError):
        it.slot = float("nan")
    assert it.chassis == 2
    it.debug_level = 3
    assert it.debugLevel() == 3
    with pytest.raises(AttributeError):
        it.Calvix = 1
    it.disconnect()
    assert (it.legacy, it.chassis, it.debug_level) == (True, 2, 3)


@pytest.mark.parametrize("call, error", [
    (lambda it: it.connect(1.5), TypeError),
    (lambda it: it.connect(-1, 9600), ValueError),
    (lambda it: it.connect(1, 9600.0), TypeError),
    (lambda it: it.register("x"), TypeError),
    (lambda it: it.packet(Register(0)), TypeError),
    (lambda it: it.debugLevel("3"), TypeError),
    (lambda it: it.connect(1, 2, 3), TypeError),
    (lambda it: it.connect(bad=1), TypeError),
])
def test_bad_arguments_raise(call, error):
    with pytest.raises(error):
        call(quick_itla())


def test_connect_and_exchange(simulator, capsys):
    it = quick_itla()
    assert it.connect(1, None) == (9600, "Connected")  # None means absent: detection
    assert repr(it).splitlines()[1:] == ["Port       : COM1", "Baud       : 9600"]
    status, reg = it.nop()
    assert status == "OK" and isinstance(reg, Register) and reg.name() == "NOP"

    assert it.register(Register(valdane.CHANNEL, 5), 1)[0] == "OK"
    assert it.toModulePacket().buffer() == b"\x71\x30\x00\x05"
    status, reg = it.register(Register(valdane.CHANNEL), write=False)
    assert (status, reg.data()) == ("OK", 5)
    assert it.register()[1] is reg
    assert isinstance(it.packet(), HostBoundPacket)

    frame = ModuleBoundPacket()
    frame.register(valdane.CHANNEL)
    reply = it.packet(frame)
    assert (reply.register(), reply.data(), str(reply.status())) == (valdane.CHANNEL, 5, "OK")
    assert it.toModulePacket() is frame

    locked, seconds = it.isLocked(timeout=5)
    assert locked is True and isinstance(seconds, float)
    assert it.read_string() == ""

    it.debugLevel(3)
    capsys.readouterr()
    it.nop()
    out = capsys.readouterr().out.splitlines()
    assert out[0] == "-" * 23 + " Mode = READ, To Module Register " + "-" * 23
    assert out[1] == str(Register(0)).splitlines()[0]
    assert any(line.startswith("-" * 24 + " Mode = READ, To Host Register") for line in out)
    it.debugLevel(0)

    assert it.connect(port="COM1", baud=9600) == (9600, "Connected")
    it.disconnect()
    assert repr(it).splitlines()[1:] == ["Port       : COM0", "Baud       : 0"]


def test_waiting_commands_release_the_interpreter(simulator):
    it = quick_itla()
    it.connect(1, 9600)
    done = threading.Event()
    worker = threading.Thread(target=lambda: (it.flushBuffer(), done.set()))
    worker.start()
    spins = 0
    while not done.is_set():
        spins += 1
    worker.join()
    # flushBuffer waits two seconds on the line; Python code kept running meanwhile.
    assert spins > 10000


@pytest.mark.parametrize("value", [-100.0, -10.0, -1e15, -1e16, -0.0001, -1e-05, -1.5, -0.1,
                                   -123456789.125, -2.5e-300, -1.7976931348623157e308,
                                   float("-inf"), float("nan")])
def test_real_numbers_in_messages_read_as_the_language_writes_them(value):
    with pytest.raises(ValueError) as raised:
        ITLA().isLocked(value)
    assert str(raised.value).endswith(" not %r." % value), str(raised.value)
