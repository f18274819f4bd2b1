"""Feature and accessory commands as a console user types them, against the virtual devices."""
import inspect

import pytest

from conftest import Simulator, quick_itla
from valdane import ITLA

LEGACY_GATE = "Command Depricated. Use legacy mode to access if needed."


@pytest.fixture
def amplifier(monkeypatch):
    """A virtual amplifier on COM3, as valdane-cli --simulate serves it."""
    sim = Simulator("--amplifier")
    monkeypatch.setenv("VALDANE_COM3", sim.device)
    yield sim
    sim.stop()


@pytest.mark.parametrize("name, signature", [
    ("setLegacy", "(self, value)"),
    ("sylkJumpEnable", "(self, enable=None, setchannel=0)"),
    ("sylkScanCalibration", "(self, factor1, factor2=None)"),
    ("sylkSweepConstants", "(self, Tminus10, T0, T10, T20, T30, T40, T50, T60, T70, lowtempvalue, hightempvalue)"),
    ("ICROutputAdjust", "(self, ch=0, volts=None)"),
    ("AAVOAPowerTarget", "(self, ch=None, dBm=None)"),
    ("MerrowRMSValue", "(self, longterm=False)"),
    ("MerrowOSetfeedback", "(self, value=50)"),
    ("connectAmbrel", "(self, port=1, baud=None)"),
    ("AmbrelWavelength", "(self, nm=None)"),
])
def test_signatures(name, signature):
    assert str(inspect.signature(getattr(ITLA, name))) == signature


def test_help_lines_keep_their_spelling():
    assert ITLA.sylkJumpCurrent.__doc__ == \
        "Read/Write; Set sled temperature of the next Sylk Jump step (1000*C). Legacy"
    assert ITLA.ICRDEBUGGAIN.__doc__ == "Read only; Get ouptut gain settng (debug register). ICR"
    assert ITLA.connectAmbrel.__doc__ == "General; Connect to a Ambrelx port."
    assert "ICR" not in ITLA.setICR.__doc__ and ITLA.setICR.__doc__.startswith("Write only; ")


def test_switches_are_fields_that_keep_the_value_given():
    itla = quick_itla()
    assert (itla.legacy, itla.ICR, itla.AnalogArray, itla.Merrow, itla.Ambrel) == (0, 0, 0, 0, 0)
    itla.setLegacy("yes")
    itla.setICR(2)
    itla.setAmbrelxx("on")
    assert (itla.legacy, itla.ICR, itla.Ambrel) == ("yes", 2, 1)
    with pytest.raises(RuntimeError):
        itla.sylkJumpTHz()
    itla.legacy = ""
    assert itla.sylkJumpTHz() == LEGACY_GATE
    itla.Merrow = [1]
    with pytest.raises(RuntimeError):
        itla.MerrowLockstate()


def test_feature_commands_end_to_end(it):
    assert it.sylkScanEnable(1) == LEGACY_GATE
    assert it.toModulePacket() is None  # nothing was sent
    assert it.sylkJumpEnable(1, 1) == ("OK", 1)
    assert it.toModulePacket().buffer()[1:] == b"\xd0\x00\x01"
    it.setLegacy(True)
    assert it.sylkScanEnable(1) == ("OK", 1)
    assert it.sylkJumpEnable(1, 1) == ("OK", 513)
    assert it.toModulePacket().buffer()[1:] == b"\xed\x02\x01"
    assert it.ditherAdjust(12) == ("OK", 8)
    assert it.sylkScanSetF1(45) == ("OK", 60536)
    assert it.sylkSweepRate(25) == ("OK", 25) and it.toModulePacket().mode() == "READ"
    assert it.sylkJumpOffset() == ("OK", 2.5)
    assert it.sylkSweepConstants(150, 160, 170, 180, 190, 200, 210, 220, 230, 1, 2) == ("OK", 100)
    with pytest.raises(TypeError):
        it.sylkSweepConstants(150, 160, 170, 180, 190, 200, 210, 220, 230, 1, 2.5)
    with pytest.raises(RuntimeError, match="VALDANE_SYLKJUMP_CURRENT_ADDRESS"):
        it.sylkJumpCurrent(5)


def test_accessory_families_end_to_end(it):
    assert it.ICRTIA() == "Command not activated. Use setICR to access if needed."
    it.setICR(1)
    assert it.ICRPDValue(19)[0] == "OK" and it.toModulePacket().buffer()[1:] == b"\x82\x30\x00"
    status, volts = it.ICROutputAdjust(2, 1.65)
    assert status == "OK" and volts == pytest.approx(0x2080 * 3.3 / 256)
    assert it.toModulePacket().mode() == "WRITE" and it.toModulePacket().buffer()[1:] == b"\x84\x20\x80"

    assert it.AAPower() == "Command not activated. Use setAnalogArray to access if needed."
    it.setAnalogArray(True)
    assert it.AAVOAPowerTarget(ch=2, dBm=-3.25) == ("OK", -3.25)
    assert it.toModulePacket().buffer()[1:] == b"\x30\x00\x01"  # the channel was restored last
    assert it.AAVOAPowerTarget(2) == ("OK", -3.25)
    assert it.AAVOAPowerTarget() == ("OK", 0.0)
    assert it.AAVOAMode(500, 1) == ("XE", None)  # a channel off the grid: nothing reaches the VOA

    assert it.MerrowLockstate() == "Command not activated. Use setMerrow to access if needed."
    it.setMerrow(1)
    assert it.MerrowOSetfeedback(0) == "Invalid range for value"
    status, record = it.MerrowRMSValue(True)
    assert status == "OK" and record.name() == "0x96"


def test_the_module_refuses_what_hardware_refuses(it):
    assert it.channel(70000)[0] == "XE"
    assert it.lf() == ("OK", 191.5)
    assert it.pwr(2000) == ("XE", 1000)
    assert it.opsh() == ("OK", 1700)


def test_amplifier_end_to_end(amplifier, capsys):
    itla = quick_itla()
    assert itla.connectAmbrel(3, 115200) is None
    assert capsys.readouterr().out == "Connected\n"
    assert (itla.port, itla.baud, itla.Ambrel) == (0, 0, 1)
    assert itla.AmbrelWavelength(980) is None
    assert itla.AmbrelWavelength() == 980
    assert itla.AmbrelPower() == 12.5
    assert itla.AmbrelSerial() == "AMB0000001"
    assert itla.AmbrelModel() == "AMB-20"
    itla.disconnect()
    with pytest.raises(RuntimeError):
        itla.AmbrelModel()


def test_amplifier_with_labels_of_its_own(monkeypatch):
    # Another maker's labels: the replies are taken, not refused as answers to other queries.
    sim = Simulator("--amplifier", "--labels", "W,PW,S/N,MD")
    try:
        monkeypatch.setenv("VALDANE_COM3", sim.device)
        itla = quick_itla()
        itla.connectAmbrel(3)
        assert (itla.AmbrelWavelength(), itla.AmbrelPower()) == (1550, 12.5)
        assert (itla.AmbrelSerial(), itla.AmbrelModel()) == ("AMB0000001", "AMB-20")
        itla.disconnect()
    finally:
        sim.stop()
