"""The chassis bridge and the firmware upgrade as a console user drives them, against the virtual
module and the virtual chassis controller on pseudo-terminals."""
import os
import pty
import subprocess
import sys
import zlib

import pytest

from valdane import ITLA
from conftest import BUILD_DIR, SHORT_TIMINGS, quick_itla


def image(version, body=b"\x5a" * 301):
    """A firmware image as the virtual module checks it: version, zero, body, CRC-32 trailer."""
    data = version.encode() + b"\0" + body
    return data + zlib.crc32(data).to_bytes(4, "big")


@pytest.fixture
def image_file(tmp_path):
    def write(content, name="fw.bin"):
        path = tmp_path / name
        path.write_bytes(content)
        return str(path)
    return write


def test_bridge_reaches_the_unit_in_its_slot(chassis):
    it = quick_itla()
    assert it.connectOrlo(2, 1, 3, 1) == (115200, "Calvix/Orlo Connected")
    assert repr(it).splitlines()[2] == "Baud       : 115200"
    assert (it.Calvix, it.chassis, it.slot, it.device) == (1, 1, 3, 1)
    assert it.nop()[0] == "OK"
    assert it.devTyp() == ("AEA", (7, "CW ITLA"))
    assert it.Calvix_AEA == b""
    assert it.write_string_Calvix(0x30, 0xABCD, "WRITE") == b"byp 1,3,1,1,30,ab,cd;"
    assert it.read_string_Calvix("02,57,00,64,01;") == b"\x02\x57\x00\x00"
    assert it.Calvix_AEA == b"\x00\x64\x01"
    with pytest.raises(RuntimeError, match="Command not valid for Calvix"):
        it.reset()
    it.slot = 6  # no unit there: the controller stays silent
    with pytest.raises(RuntimeError, match="No reply line"):
        it.nop()
    it.disconnect()
    assert it.Calvix == 0 and it.slot == 6


def test_upgrade_direct_runs_the_new_image(simulator, image_file, capsys):
    it = quick_itla()
    it.connect(1, 9600)
    assert it.dlStatus()[0] == "OK"
    assert it.upgrade("app", image_file(image("SIM 2.0.0"))) == "Init_Run OK"
    out = capsys.readouterr().out.splitlines()
    assert len(out) == 1 and out[0].startswith("Seconds elapsed ")
    float(out[0].split()[-1])
    assert it.release() == ("OK", (9, "SIM 2.0.0"))
    assert it.dlConfig()[0] == "OK"


def test_corrupted_or_truncated_downloads_are_invalid(simulator, image_file, capsys):
    it = quick_itla()
    it.connect(1, 9600)
    good = image("SIM 3.0.0")
    corrupted = bytearray(good)
    corrupted[20] ^= 0x01
    for content in (bytes(corrupted), good[:-2]):
        assert it.upgrade("Application", image_file(content)) == "dlStatus invalid"
    assert it.release()[1][1] == "SIM 1.0.0"
    assert "Seconds elapsed" not in capsys.readouterr().out
    with pytest.raises(ValueError, match="Target type unknown."):
        it.upgrade("boot", image_file(good))
    assert it.upgrade("", str(image_file(good)) + ".missing") == "Aborting. File not found"


def test_upgrade_through_the_chassis(chassis, image_file, capsys):
    it = quick_itla()
    assert it.connectCalvix(2) == (115200, "Calvix/Orlo Connected")
    assert it.upgrade("app", image_file(image("UNIT 9"))) == "Init_Run OK"
    assert it.release() == ("AEA", (6, "UNIT 9"))
    assert capsys.readouterr().out.startswith("Seconds elapsed ")


# A plain Python process with standard error on a terminal shows one updating progress line there,
# and standard output carries only what the upgrade prints.
def test_progress_line_on_a_terminal(simulator, image_file):
    path = image_file(image("SIM 4.0.0", b"\x11" * 4000))
    script = (
        "import valdane\n"
        "it = valdane.ITLA()\n"
        f"valdane._link_timings(it, **{SHORT_TIMINGS!r})\n"
        "it.connect(1, 9600)\n"
        f"print(it.upgrade('app', {path!r}))\n"
    )
    controller, terminal = pty.openpty()
    env = dict(os.environ, PYTHONPATH=os.path.join(BUILD_DIR, "python"))
    proc = subprocess.Popen([sys.executable, "-c", script], stdout=subprocess.PIPE, stderr=terminal, env=env)
    os.close(terminal)
    shown = b""
    while True:
        try:
            chunk = os.read(controller, 4096)
        except OSError:
            break
        if not chunk:
            break
        shown += chunk
    out, _ = proc.communicate(timeout=60)
    os.close(controller)
    assert proc.returncode == 0
    lines = out.decode().splitlines()
    assert lines[0].startswith("Seconds elapsed ") and lines[1:] == ["Init_Run OK"]
    assert b"\rUpgrade: 2007 of 2007 words (100 %)" in shown, shown[-200:]
