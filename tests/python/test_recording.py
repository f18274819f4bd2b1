"""Recordings of the link (valdane.record) against the virtual module, chassis controller and
amplifier, read back with Debian's tshark and the project's dissector; and the dissector on
malformed packets, where it must show what it can and never fail."""
import os
import random
import shutil
import signal
import struct
import subprocess
import time

import pytest

import valdane
from conftest import BUILD_DIR, Simulator, python_on_a_full_disk, quick_itla

DISSECTOR = os.path.join(BUILD_DIR, "wireshark", "valdane_itla.lua")
FIELDS = ["frame.interface_id", "frame.packet_flags_direction", "itla.register", "itla.address", "itla.data",
          "itla.write", "itla.status", "itla.checksum_ok", "itla.ce", "itla.response_time", "itla.unit",
          "itla.text", "_ws.col.Info", "_ws.expert.message"]


def tshark(path, *extra):
    """tshark with the dissector, two passes (so that a request knows its reply); (stdout, stderr)."""
    if shutil.which("tshark") is None:
        pytest.fail("tshark is not installed: scripts/install-deps.sh installs it")
    done = subprocess.run(["tshark", "-2", "-X", "lua_script:" + DISSECTOR, "-r", str(path), *extra],
                          capture_output=True, encoding="utf-8", errors="replace", timeout=120)
    assert done.returncode == 0, done.stderr
    assert "Lua" not in done.stderr.replace('Running as user "root"', ""), done.stderr
    return done.stdout, done.stderr


def packets(path):
    """One dict per packet, by the field names above (a field that occurs twice joined by ",")."""
    out, _ = tshark(path, "-T", "fields", "-E", "separator=\t", "-E", "occurrence=a", "-E", "aggregator=|",
                    *[a for name in FIELDS for a in ("-e", name)])
    return [dict(zip(FIELDS, line.split("\t"))) for line in out.splitlines()]


OUT, IN = "0x00000002", "0x00000001"


def test_a_session_reads_back_decoded_and_covers_only_its_own_span(it, tmp_path):
    path = tmp_path / "session.pcapng"
    assert it.channel(3) == ("OK", 3)  # before the recording
    with valdane.record(it, str(path)) as recording:
        assert recording.running and recording.status == "recording"
        assert it.channel(5) == ("OK", 5)
        assert it.serNo()[0] == "OK"
        shown = recording.frames
    assert not recording.running and recording.status == "stopped"
    assert it.channel(7) == ("OK", 7)  # after it
    rows = packets(path)
    assert len(rows) == shown == recording.frames
    assert {r["frame.interface_id"] for r in rows} == {"0"}
    # Requests and replies alternate, each pair for one register.
    assert [r["frame.packet_flags_direction"] for r in rows] == [OUT, IN] * (len(rows) // 2)
    request, reply = rows[0], rows[1]
    assert (request["itla.register"], request["itla.address"], request["itla.data"], request["itla.write"]) == \
        ("CHANNEL", "0x30", "5", "1")
    assert (reply["itla.register"], reply["itla.status"], reply["itla.checksum_ok"], reply["itla.ce"]) == \
        ("CHANNEL", "OK", "1", "0")
    assert float(reply["itla.response_time"]) > 0
    assert reply["_ws.col.Info"].startswith("WRITE CHANNEL = 5 \u2192 OK (") and reply["_ws.col.Info"].endswith(" ms)")
    assert rows[2]["itla.register"] == "CHANNELH"
    serno = [r for r in rows if r["itla.register"] == "SERNO"]
    assert serno[0]["itla.write"] == "0" and serno[1]["itla.status"] == "AEA"
    assert all(r["_ws.expert.message"] == "" for r in rows)
    # Nothing of the exchanges before or after: CHANNEL is written with 5 only.
    assert {r["itla.data"] for r in rows if r["itla.register"] == "CHANNEL" and r["frame.packet_flags_direction"] == OUT} \
        == {"5"}


def test_chassis_lines_masked_and_their_frames_decoded(chassis, tmp_path):
    path = tmp_path / "bridge.pcapng"
    it = quick_itla()
    with valdane.record(it, str(path)):
        assert it.connectOrlo(2, 1, 3, 1) == (115200, "Calvix/Orlo Connected")
        assert it.channel(5) == ("OK", 5)
        assert it.devTyp() == ("AEA", (7, "CW ITLA"))
        it.write_string("quiet 1;")
        it.read_string(100)
    it.disconnect()
    assert b"marigold" not in path.read_bytes()
    rows = packets(path)
    assert {r["frame.interface_id"] for r in rows} == {"1"}
    assert rows[0]["itla.text"] == "pass ********;" and rows[0]["frame.packet_flags_direction"] == OUT
    byp = [r for r in rows if r["itla.unit"]]
    assert byp[0]["itla.text"] == "byp 1,3,1,1,30,00,05;"
    assert (byp[0]["itla.register"], byp[0]["itla.write"], byp[0]["itla.data"]) == ("CHANNEL", "1", "5")
    reply = rows[rows.index(byp[0]) + 1]
    assert (reply["itla.register"], reply["itla.status"], reply["itla.checksum_ok"]) == ("CHANNEL", "OK", "1")
    assert reply["_ws.col.Info"].startswith("WRITE CHANNEL = 5 \u2192 OK (")
    assert float(reply["itla.response_time"]) > 0
    devtyp = [r for r in rows if r["itla.register"] == "DEVTYP"]
    assert devtyp[1]["itla.status"] == "AEA"
    assert any(r["itla.text"].startswith("quiet 1;") for r in rows)
    assert all(r["_ws.expert.message"] == "" for r in rows)


def test_amplifier_lines_on_their_own_interface(monkeypatch, tmp_path):
    sim = Simulator("--amplifier")
    monkeypatch.setenv("VALDANE_COM3", sim.device)
    path = tmp_path / "amplifier.pcapng"
    try:
        it = quick_itla()
        with valdane.record(it, str(path)):
            it.connectAmbrel(3, 115200)
            assert it.AmbrelSerial() == "AMB0000001"
        it.disconnect()
    finally:
        sim.stop()
    rows = packets(path)
    assert rows and {r["frame.interface_id"] for r in rows} == {"2"}
    assert any("AMB0000001" in r["itla.text"] for r in rows if r["frame.packet_flags_direction"] == IN)
    assert any(r["itla.text"].startswith(":SYSTEM:") for r in rows if r["frame.packet_flags_direction"] == OUT)


def test_runs_until_stopped_when_its_object_is_not_kept(it, tmp_path):
    path = tmp_path / "kept.pcapng"
    valdane.record(it, str(path))
    assert it.nop()[0] == "OK"
    with pytest.raises(RuntimeError, match="runs already"):
        valdane.record(it, str(tmp_path / "other.pcapng"))
    (running,) = [r for r in valdane._recordings if r.path == str(path)]
    assert running.frames == 2
    running.stop()
    assert not valdane._recordings
    assert [r["itla.register"] for r in packets(path)] == ["NOP", "NOP"]


def test_file_rules(it, tmp_path):
    existing = tmp_path / "kept.pcapng"
    existing.write_bytes(b"keep me")
    with pytest.raises(OSError, match="exists; pass overwrite=True"):
        valdane.record(it, str(existing))
    assert existing.read_bytes() == b"keep me"
    with valdane.record(it, str(existing), overwrite=True):
        it.nop()
    assert packets(existing)[0]["itla.register"] == "NOP"
    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)
    for name, error, text in [(str(fifo), OSError, "Not a regular file"), (str(tmp_path), OSError, "Is a directory"),
                              ("", ValueError, "empty"), ("a\0b", ValueError, "zero byte")]:
        with pytest.raises(error, match=text):
            valdane.record(it, name)
    # One recording of a link at a time; the refused one leaves no file.
    with valdane.record(it, str(tmp_path / "first.pcapng")):
        with pytest.raises(RuntimeError, match="runs already"):
            valdane.record(it, str(tmp_path / "second.pcapng"))
    assert not (tmp_path / "second.pcapng").exists()
    with pytest.raises(TypeError, match="command object"):
        valdane.record(42, str(tmp_path / "x.pcapng"))


def test_killed_process_leaves_a_file_that_reads_to_its_last_frame(simulator, tmp_path):
    path = tmp_path / "killed.pcapng"
    code = ("import sys, valdane\n"
            "it = valdane.ITLA(); it.connect(1, 9600)\n"
            f"r = valdane.record(it, {str(path)!r})\n"
            "for n in range(20): it.channel(1 + n % 5)\n"
            "print(r.frames, flush=True)\n"
            "sys.stdin.read()\n")
    env = dict(os.environ, PYTHONPATH=os.path.join(BUILD_DIR, "python"))
    proc = subprocess.Popen(["/usr/bin/python3", "-c", code], env=env, stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, text=True)
    try:
        frames = int(proc.stdout.readline())
    finally:
        proc.send_signal(signal.SIGKILL)
        proc.wait(timeout=10)
    assert frames == 80
    assert len(packets(path)) == frames


def test_full_disk_ends_the_recording_with_a_message(simulator, tmp_path):
    path = tmp_path / "full.pcapng"
    # Room for the header and a few frames.
    done = python_on_a_full_disk(
        1000, f"r = valdane.record(it, {str(path)!r})\n"
              "for n in range(40): it.channel(1 + n % 5)\n"
              "print('status', r.status)\n"
              "print('running', r.running, r.frames)\n"
              "print('after', it.channel(2))\n")
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    assert any(line.startswith("Recording stopped: the file could not be written: [Errno 27]") for line in lines)
    frames = int(lines[-2].split()[-1])
    assert lines[-2] == f"running False {frames}" and 0 < frames < 40
    assert lines[-1] == "after ('OK', 2)"
    assert len(packets(path)) == frames
    assert path.stat().st_size <= 1000


# --- the dissector on packets that no link made -------------------------------------------------

def pcapng(packets_):
    """A pcapng file with the recording's three interfaces and the given (interface, flags, data,
    comment) packets; flags None leaves the direction out."""
    def block(kind, body):
        body += b"\0" * (-len(body) % 4)
        return struct.pack("<II", kind, len(body) + 12) + body + struct.pack("<I", len(body) + 12)

    def option(code, value):
        return struct.pack("<HH", code, len(value)) + value + b"\0" * (-len(value) % 4)

    out = block(0x0A0D0D0A, struct.pack("<IHHq", 0x1A2B3C4D, 1, 0, -1) + struct.pack("<I", 0))
    for link in (147, 148, 149):
        out += block(1, struct.pack("<HHI", link, 0, 0) + option(9, b"\x06") + struct.pack("<I", 0))
    t = 1_700_000_000_000_000
    for interface, flags, data, comment in packets_:
        t += 250
        options = b""
        if flags is not None:
            options += option(2, struct.pack("<I", flags))
        if comment:
            options += option(1, comment.encode())
        options += struct.pack("<I", 0) if options else b""
        body = struct.pack("<IIIII", interface, t >> 32, t & 0xFFFFFFFF, len(data), len(data))
        body += data + b"\0" * (-len(data) % 4) + options
        out += block(6, body)
    return out


O, I = 2, 1
# (what it is, packets, the expert message expected on one of them, or None)
CASES = [
    ("bad checksum", [(0, O, bytes.fromhex("71300005"), ""), (0, I, bytes.fromhex("f0300005"), "")], "Bad checksum"),
    ("reply for another register", [(0, O, bytes.fromhex("71300005"), ""), (0, I, bytes.fromhex("60310005"), "")],
     "Reply for "),
    ("missing reply", [(0, O, bytes.fromhex("71300005"), ""), (0, O, bytes.fromhex("71300005"), "")],
     "No reply to"),
    ("reply to nothing", [(0, I, bytes.fromhex("60300005"), "")], "Reply to no request"),
    ("CE set", [(0, O, bytes.fromhex("00000000"), ""), (0, I, bytes.fromhex("88000000"), "")], "communication error"),
    ("empty frame", [(0, O, b"", "")], "empty"),
    ("short frames", [(0, O, b"\x01", ""), (0, I, b"\x01\x02\x03", "")], "a frame has 4"),
    ("long reply", [(0, O, bytes.fromhex("71300005"), ""), (0, I, bytes.fromhex("00603000056030000"[:16]), "")],
     "a frame has 4"),
    ("no direction", [(0, None, bytes.fromhex("71300005"), ""), (0, None, bytes.fromhex("60300005"), "")], None),
    ("stale bytes", [(0, I, b"\x60\x30", "discarded before the next request")], "discarded"),
    ("frame line, bad fields", [(1, O, b"byp 1,1,1,1,zz,00,05;", "")], "Not a frame line"),
    ("frame line, too few", [(1, O, b"byp 1,1;", ""), (1, O, b"byp;", ""), (1, O, b"byp ,,,,,,;", "")],
     "Not a frame line"),
    ("reply line that is none", [(1, O, b"byp 1,1,1,0,30,00,00;", ""), (1, I, b"60,30,zz,05;", "")],
     "no reply"),
    ("reply lines cut", [(1, O, b"byp 1,1,1,0,30,00,00;", ""), (1, I, b"60,30", ""), (1, I, b";;;", ""),
                         (1, I, b",,,,,,;", ""), (1, I, b"\r\n", "")], None),
    ("long reply line", [(1, O, b"byp 1,1,1,0,01,00,00;", ""), (1, I, b"02,01,41,42,43,00;", "")], None),
    ("XE reply", [(0, O, bytes.fromhex("71300005"), ""), (0, I, bytes.fromhex("71300005"), "")], "Status XE"),
    ("pass line of another writer", [(1, O, b"pass secret;", ""), (1, I, b"OK;", "")], None),
    ("bytes that are no text", [(1, O, bytes(range(256)), ""), (2, I, bytes(range(255, -1, -1)), "")], None),
    ("empty lines", [(1, O, b"", ""), (2, O, b"", "")], None),
]


@pytest.mark.parametrize("what, packets_, expert", CASES, ids=[c[0] for c in CASES])
def test_dissector_on_malformed_packets(tmp_path, what, packets_, expert):
    path = tmp_path / "case.pcapng"
    path.write_bytes(pcapng(packets_))
    out, _ = tshark(path, "-V")
    assert "Lua Error" not in out and "[Expert Info (Error/Undecoded)" not in out, out
    rows = packets(path)
    assert len(rows) == len(packets_)
    if expert is not None:
        assert any(expert.lower() in r["_ws.expert.message"].lower() for r in rows), rows
    if what == "pass line of another writer":
        assert rows[0]["itla.text"] == "pass ********;" and "secret" not in out


def test_dissector_on_random_packets(tmp_path):
    rng = random.Random(38)
    words = [b"byp ", b"pass ", b"quiet ", b",", b";", b"\r\n", b"1", b"ff", b"zz", b" ", b"00", b":SYSTEM:"]
    made = []
    for n in range(600):
        interface = rng.randrange(3)
        if rng.random() < 0.5:
            data = bytes(rng.randrange(256) for _ in range(rng.choice([0, 1, 3, 4, 4, 4, 5, 9, 40])))
        else:
            data = b"".join(rng.choice(words) for _ in range(rng.randrange(12)))
        made.append((interface, rng.choice([O, I, None, 0, 3]), data, rng.choice(["", "", "discarded x"])))
    path = tmp_path / "random.pcapng"
    path.write_bytes(pcapng(made))
    out, _ = tshark(path, "-V")
    assert "Lua Error" not in out
    assert len(packets(path)) == len(made)


def test_register_names_are_those_of_the_catalogue(tmp_path):
    catalogue = {value: name for name, value in vars(valdane).items()
                 if name.isupper() and isinstance(value, int) and 0 <= value <= 255}
    requests = [(0, O, bytes([0, address, 0, 0]), "") for address in range(256)]
    path = tmp_path / "all.pcapng"
    path.write_bytes(pcapng(requests))
    names = [r["itla.register"] for r in packets(path)]
    assert names == [catalogue.get(a, "0x%02X" % a) for a in range(256)]
