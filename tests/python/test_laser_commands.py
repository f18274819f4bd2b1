"""The laser commands as a console user types them: signatures, result shapes and errors of use."""
import inspect

import pytest

from valdane import ITLA, Register

COMMANDS = """
devTyp mfgr model serNo mfgDate release relBack currents temps aeaEac aeaEa aeaEar eac ea ear lstResp
aeaString aeaList genCfg ioCap statusF statusW fPowTh wPowTh fFreqTh wFreqTh fThermTh wThermTh srqT fatalT
almT resena mcb baudrate health channel channel1 channel2 pwr grid grid2 fcf fcf1 fcf2 fcf3 lf lfl lfh oop
ctemp ftfR opsl opsh lgrid lgrid2 ditherE ditherR ditherF ditherA fAgeTh wAgeTh age ftf
""".split()


def test_every_command_is_a_method_with_a_help_line():
    for name in COMMANDS:
        method = getattr(ITLA, name)
        assert method.__doc__ and method.__doc__.split(";")[0].split(".")[0] in (
            "Read only", "Read/Write", "Internal only", "Internal command"), name


@pytest.mark.parametrize("name, signature", [
    ("serNo", "(self)"),
    ("aeaEar", "(self, write=False)"),
    ("ear", "(self, value=None)"),
    ("aeaString", "(self, address)"),
    ("ioCap", "(self, baudrate=None, module_select_no_reset=True)"),
    ("statusF", "(self, xel=0, cel=0, mrl=0, crl=0, fvsfl=0, ffreql=0, ftherml=0, fpwrl=0)"),
    ("statusW", "(self, xel=0, cel=0, mrl=0, crl=0, wvsfl=0, wfreql=0, wtherml=0, wpwrl=0)"),
    ("srqT", "(self, dis=None, wvsfl=None, wfreql=None, wtherml=None, wpwrl=None, xel=None, cel=None, "
             "mrl=None, crl=None, fvsfl=None, ffreql=None, ftherml=None, fpwrl=None)"),
    ("fatalT", "(self, wvsfl=None, wfreql=None, wtherml=None, wpwrl=None, mrl=None, fvsfl=None, ffreql=None, "
               "ftherml=None, fpwrl=None)"),
    ("almT", "(self, wvsf=None, wfreq=None, wtherm=None, wpwr=None, fvsf=None, ffreq=None, ftherm=None, fpwr=None)"),
    ("mcb", "(self, sdf=None, adt=None, autostart=None, murrastart=None, ditherreduce=None, firmomode=None)"),
    ("resena", "(self, sena=None, sr=None, mr=None)"),
    ("fPowTh", "(self, dB100=None)"),
    ("fFreqTh", "(self)"),
    ("baudrate", "(self, baudrate=None)"),
    ("channel", "(self, channel=None)"),
    ("fcf", "(self, frequency=None)"),
    ("fcf1", "(self, fTHz=None)"),
    ("fcf2", "(self, fGHz10=None)"),
    ("fcf3", "(self, MHz=None)"),
    ("ditherE", "(self, wf=None, de=None)"),
    ("ftf", "(self, MHz=None)"),
    ("lf", "(self)"),
])
def test_signatures(name, signature):
    assert str(inspect.signature(getattr(ITLA, name))) == signature


def test_help_lines_are_exact_where_they_look_odd():
    assert ITLA.lfh.__doc__ == ("Read only; Compound command; Get laser last frequency in THz in THz "
                                "(lfh1, lfh2, lfh3)")
    assert ITLA.aeaEar.__doc__ == ITLA.ear.__doc__ == "Read only; AEA EAR register"
    assert ITLA.fFreqTh.__doc__ == "Read/Write; Get fatal frequency threshold in GHz*10"
    assert ITLA.ditherF.__doc__ == "Read/Write; Get/Set dither width in GHz * 10"
    assert ITLA.baudrate.__doc__ == ("Read/Write; Compound command; Set/Get (integer) baud rate and reconnect "
                                     "with new baud rate, return tuple (status_string, baud_rate)")
    assert ITLA.aeaString.__doc__ == "Internal only. Return tuple (byte_count, string)"


def test_result_shapes(it):
    assert it.serNo() == ("OK", (10, "SIM0000001"))
    assert it.devTyp() == ("OK", (7, "CW ITLA"))
    assert it.currents() == ("OK", (6, [1500, 300, 1000]))
    assert it.aeaList(0x58) == ("OK", (4, [3500, 2500]))
    assert it.channel(3) == ("OK", 3)
    assert it.channel() == ("OK", 3)
    status, frequency = it.lf()
    assert status == "OK" and isinstance(frequency, float) and frequency == pytest.approx(191.6)
    assert it.fcf(193.1) == ("OK", 193.1)
    assert it.pwr(1250) == ("OK", 1250)
    assert it.fPowTh() == ("OK", 300)
    status, reg = it.genCfg()
    assert status == "OK" and isinstance(reg, Register) and reg.name() == "GENCFG"
    assert it.baudrate() == ("OK", 9600)


def test_keywords_and_writes(it):
    it.statusF(fpwrl=1)
    assert it.toModulePacket().mode() == "WRITE" and it.toModulePacket().buffer()[1:] == b"\x20\x00\x01"
    it.statusF(xel=0)
    assert it.toModulePacket().mode() == "READ" and it.toModulePacket().buffer()[1:] == b"\x20\x00\x00"
    status, reg = it.mcb(firmomode=1)
    assert status == "OK" and reg.data() == 0x0040
    assert it.mcb(firmomode=None, adt=True)[1].data() == 0x0042
    assert it.ditherE(de=1)[1].data() == 0x0001
    assert it.fcf1(fTHz=193.9) == ("OK", 193)
    assert it.ear(value=0x1234)[1].data() == 0x1234


def test_baudrate_moves_the_link(it):
    assert it.baudrate(19200) == ("OK", 19200)
    assert it.baud == 19200 and it.port == 1
    assert it.nop()[0] == "OK"
    assert it.baudrate("9600") == ("OK", 9600)
    assert it.baud == 9600


@pytest.mark.parametrize("call, error, message", [
    (lambda it: it.channel(2 ** 32), ValueError, "Value exceeds length of this bit field."),
    (lambda it: it.channel(2 ** 80), ValueError, "Value exceeds length of this bit field."),
    (lambda it: it.channel(-1), ValueError, None),
    (lambda it: it.channel(1.0), TypeError, "'float' object cannot be interpreted as an integer"),
    (lambda it: it.fcf(70000.0), ValueError, "Value exceeds length of this bit field."),
    (lambda it: it.fcf("193.1"), TypeError, None),
    (lambda it: it.fcf(float("nan")), ValueError, None),
    (lambda it: it.ioCap(57601), ValueError, "57601 is an unknown symbol."),
    (lambda it: it.ioCap(57600, 2), ValueError, "Value exceeds length of this bit field."),
    (lambda it: it.baudrate(57601), ValueError, "57601 is an unknown symbol."),
    (lambda it: it.baudrate(9600.0), TypeError, "'float' object cannot be interpreted as an integer"),
    (lambda it: it.pwr(1.5), TypeError, "'float' object cannot be interpreted as an integer"),
    (lambda it: it.pwr(2 ** 16), ValueError, "Value exceeds length of this bit field."),
    (lambda it: it.fPowTh(-40000), ValueError, "Value exceeds length of this bit field."),
    (lambda it: it.statusF(xel=2), ValueError, "Value exceeds length of this bit field."),
    (lambda it: it.srqT(cel=1.0), TypeError, "'float' object cannot be interpreted as an integer"),
    (lambda it: it.genCfg([1]), TypeError, None),
    (lambda it: it.aeaString(256), ValueError, None),
    (lambda it: it.serNo(1), TypeError, None),
    (lambda it: it.fFreqTh(5), TypeError, None),
    (lambda it: it.ditherE(wf=4), ValueError, "Value exceeds length of this bit field."),
])
def test_bad_input_raises_before_sending(it, call, error, message):
    with pytest.raises(error) as raised:
        call(it)
    if message:
        assert str(raised.value) == message
    assert it.toModulePacket() is None


def test_health_needs_its_address(it, monkeypatch):
    monkeypatch.delenv("VALDANE_HEALTH_ADDRESS", raising=False)
    with pytest.raises(RuntimeError, match="VALDANE_HEALTH_ADDRESS"):
        it.health()
    assert it.toModulePacket() is None
    monkeypatch.setenv("VALDANE_HEALTH_ADDRESS", "0x70")
    status, reg = it.health()
    assert status == "OK" and it.toModulePacket().buffer()[1:] == b"\x70\x00\x00"
