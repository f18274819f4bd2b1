"""COM ports on a terminal server: Debian's ser2net on loopback in front of the virtual module, the
virtual chassis and the virtual amplifier, each with a raw `tcp` accepter (socket://) and a
`telnet(rfc2217)` accepter (rfc2217://), and VALDANE_COM<n> naming them."""
import os
import shutil
import signal
import socket
import subprocess
import time
import zlib

import pytest

import valdane
from conftest import BUILD_DIR, Simulator, quick_itla

# Installed by scripts/install-deps.sh; the tests fail without it rather than pass unseen.
SER2NET = shutil.which("ser2net") or "/usr/sbin/ser2net"


def free_ports(count, host="127.0.0.1"):
    family = socket.AF_INET6 if ":" in host else socket.AF_INET
    sockets = [socket.socket(family) for _ in range(count)]
    try:
        for s in sockets:
            s.bind((host, 0))
        return [s.getsockname()[1] for s in sockets]
    finally:
        for s in sockets:
            s.close()


def listening_ports():
    """The TCP ports something listens on (state 0A in /proc/net/tcp and tcp6): seen without
    connecting, since a connection would make ser2net open the device."""
    ports = set()
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        with open(table) as f:
            for line in f.readlines()[1:]:
                fields = line.split()
                if fields[3] == "0A":
                    ports.add(int(fields[1].rsplit(":", 1)[1], 16))
    return ports


class TerminalServer:
    """ser2net in front of one device: a raw accepter and an RFC 2217 accepter on loopback ports of
    their own, the device's line at `baud` until a client sets another rate. chardelay is off and
    the accepters are `tcp(nodelay)`, as in the README's configuration; without nodelay, ser2net
    holds back what it sends until the link has acknowledged what it sent before."""

    def __init__(self, tmp_path, device, baud=9600, host="127.0.0.1", nodelay=True):
        self.device, self.baud, self.host = device, baud, host
        self.tcp = "tcp(nodelay)" if nodelay else "tcp"
        self.config = tmp_path / f"ser2net-{os.path.basename(device)}.yaml"
        self.log = tmp_path / f"ser2net-{os.path.basename(device)}.log"
        self.proc = None
        self.start()

    def _write_config(self):
        connector = f"serialdev,{self.device},{self.baud}n81,local"
        text = "%YAML 1.1\n---\n"
        for alias, accepter in (("raw", f"{self.tcp},{self.host},{self.raw_port}"),
                                ("telnet", f"telnet(rfc2217),{self.tcp},{self.host},{self.telnet_port}")):
            text += (f"connection: &{alias}\n  accepter: {accepter}\n  connector: {connector}\n"
                     "  options:\n    chardelay: false\n")
        self.config.write_text(text)

    def start(self, same_ports=False):
        """Starts ser2net (again on the same ports when asked) and waits until both accepters listen."""
        for attempt in range(3):
            if not same_ports or self.proc is None:
                self.raw_port, self.telnet_port = free_ports(2, self.host)
            self._write_config()
            with open(self.log, "ab") as log:
                self.proc = subprocess.Popen([SER2NET, "-n", "-d", "-u", "-c", str(self.config)],
                                             stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline and self.proc.poll() is None:
                if {self.raw_port, self.telnet_port} <= listening_ports():
                    return
                time.sleep(0.01)
            self.stop()
            if same_ports:
                # The ports were just given up by the server that was stopped: give them a moment.
                time.sleep(0.2 * (attempt + 1))
        raise RuntimeError("ser2net did not start: " + self.log.read_text())

    def stop(self, sig=signal.SIGTERM):
        if self.proc and self.proc.poll() is None:
            self.proc.send_signal(sig)
            self.proc.wait(timeout=10)

    def name(self, kind):
        host = f"[{self.host}]" if ":" in self.host else self.host
        return f"socket://{host}:{self.raw_port}" if kind == "socket" else f"rfc2217://{host}:{self.telnet_port}"


@pytest.fixture
def served(tmp_path):
    """Starts a virtual device (valdane-sim arguments) behind ser2net; everything is stopped at the end."""
    started = []

    def serve(*sim_args, baud=9600, host="127.0.0.1", nodelay=True):
        sim = Simulator(*sim_args)
        server = TerminalServer(tmp_path, sim.device, baud, host, nodelay)
        started.append((sim, server))
        return server

    yield serve
    for sim, server in started:
        server.stop()
        sim.stop()


def image(version, body):
    data = version.encode() + b"\0" + body
    return data + zlib.crc32(data).to_bytes(4, "big")


@pytest.mark.parametrize("kind", ["socket", "rfc2217"])
@pytest.mark.parametrize("nodelay", [True, False], ids=["nodelay", "nagle"])
def test_commands_cross_both_kinds_of_network_port(served, monkeypatch, kind, nodelay):
    server = served("--baud", "9600", nodelay=nodelay)
    monkeypatch.setenv("VALDANE_COM5", server.name(kind))
    it = quick_itla()
    assert it.connect(5, 9600) == (9600, "Connected")
    assert valdane._link_status(it) == f"COM5  {server.name(kind)}  9600 baud  direct  connected"
    assert repr(it).splitlines()[1:] == ["Port       : COM5", "Baud       : 9600"]
    assert it.nop()[0] == "OK"
    assert it.devTyp() == ("OK", (7, "CW ITLA"))
    assert it.channel(3) == ("OK", 3)
    # Every byte 0xFF of the request and of the reply is an IAC to Telnet, doubled on the way.
    status, record = it.register(valdane.Register(valdane.FPOWTH, 0xFFFF), 1)
    assert (status, record.data()) == ("OK", 0xFFFF)
    status, record = it.register(valdane.Register(valdane.FPOWTH))
    assert (status, record.data()) == ("OK", 0xFFFF)
    assert it.packet().buffer()[2:] == b"\xff\xff"
    found = valdane.scan_ports([5], timeout=0.05)  # skipped: `it` holds the port
    it.disconnect()
    assert found == []
    assert valdane.scan_ports([5], timeout=0.05) == [{"port": 5, "baud": 9600, "device": server.name(kind)}]


def test_host_names_and_ipv6_literals(served, monkeypatch):
    assert it_answers(monkeypatch, served("--baud", "9600").name("rfc2217").replace("127.0.0.1", "localhost"))
    try:
        socket.socket(socket.AF_INET6).bind(("::1", 0))
    except OSError:
        pytest.skip("no IPv6 loopback here")
    server = served("--baud", "9600", host="::1")
    assert server.name("socket").startswith("socket://[::1]:")
    assert it_answers(monkeypatch, server.name("socket"))
    assert it_answers(monkeypatch, server.name("rfc2217"))


def it_answers(monkeypatch, name):
    monkeypatch.setenv("VALDANE_COM5", name)
    it = quick_itla()
    try:
        return it.connect(5, 9600) == (9600, "Connected") and it.nop()[0] == "OK"
    finally:
        it.disconnect()


def test_rfc2217_sets_the_rate_that_baud_detection_finds(served, monkeypatch):
    server = served("--baud", "57600")  # ser2net starts the line at 9600
    monkeypatch.setenv("VALDANE_COM6", server.name("rfc2217"))
    it = quick_itla()
    assert it.connect(6) == (57600, "Connected")
    assert valdane._link_status(it) == f"COM6  {server.name('rfc2217')}  57600 baud  direct  connected"
    assert it.baudrate(19200) == ("OK", 19200)
    assert it.nop()[0] == "OK"
    it.disconnect()
    # A raw port cannot set the line: at the server's 9600 a module at 19200 never answers.
    monkeypatch.setenv("VALDANE_COM6", served("--baud", "19200").name("socket"))
    assert it.connect(6, 19200) == (19200, "Connected")
    assert it.nop()[0] != "OK"
    it.disconnect()


def test_the_chassis_bridge_over_rfc2217(served, monkeypatch):
    server = served("--chassis")  # the controller runs at 115200, ser2net's line starts at 9600
    monkeypatch.delenv("VALDANE_BRIDGE_PASSWORD", raising=False)
    monkeypatch.setenv("VALDANE_COM7", server.name("rfc2217"))
    it = quick_itla()
    assert it.connectOrlo(7, 1, 3, 1) == (115200, "Calvix/Orlo Connected")
    assert valdane._link_status(it) == \
        f"COM7  {server.name('rfc2217')}  115200 baud  bridge chassis 1 slot 3 device 1  connected"
    assert it.nop()[0] == "OK"
    assert it.devTyp() == ("AEA", (7, "CW ITLA"))
    assert it.Calvix_AEA == b""
    it.slot = 6  # no unit there: the controller stays silent
    with pytest.raises(RuntimeError, match="No reply line"):
        it.nop()
    it.slot = 3
    assert it.nop()[0] == "OK"
    it.disconnect()


def test_an_upgrade_over_rfc2217_with_every_byte_value(served, monkeypatch, tmp_path, capsys):
    server = served("--baud", "9600")
    monkeypatch.setenv("VALDANE_COM5", server.name("rfc2217"))
    path = tmp_path / "fw.bin"
    path.write_bytes(image("NET 2.0.0", bytes(range(256)) * 8))
    it = quick_itla()
    assert it.connect(5, 9600) == (9600, "Connected")
    assert it.upgrade("app", str(path)) == "Init_Run OK"
    assert capsys.readouterr().out.startswith("Seconds elapsed ")
    assert it.release() == ("OK", (9, "NET 2.0.0"))
    it.disconnect()


def test_the_amplifier_over_a_network_port(served, monkeypatch, capsys):
    server = served("--amplifier", baud=19200)
    monkeypatch.setenv("VALDANE_COM3", server.name("rfc2217"))
    it = quick_itla()
    assert it.connectAmbrel(3) is None
    assert capsys.readouterr().out == "Connected\n"
    assert valdane._link_status(it) == f"COM3  {server.name('rfc2217')}  9600 baud  amplifier  connected"
    assert it.AmbrelModel() == "AMB-20"
    it.disconnect()


@pytest.mark.parametrize("kind", ["socket", "rfc2217"])
def test_a_killed_server_ends_the_link_clearly_and_connect_works_when_it_is_back(served, monkeypatch, kind):
    server = served("--baud", "9600")
    monkeypatch.setenv("VALDANE_COM5", server.name(kind))
    it = quick_itla()
    assert it.connect(5, 9600) == (9600, "Connected")
    assert it.nop()[0] == "OK"
    server.stop(signal.SIGKILL)
    for _ in range(2):  # the same clear error every time until the user connects again
        with pytest.raises(OSError, match=r"Network port .*: the server (closed|ended) the connection"):
            it.nop()
    assert valdane._link_status(it) == f"COM5  {server.name(kind)}  9600 baud  direct  connection lost"
    assert it.connect(5, 9600) == (0, "Could not connect")
    server.start(same_ports=True)
    assert it.connect(5, 9600) == (9600, "Connected")
    assert it.nop()[0] == "OK"
    assert valdane._link_status(it).endswith("  connected")
    it.disconnect()


def test_a_silent_listener_and_nothing_listening(monkeypatch, capsys):
    silent = socket.socket()
    silent.bind(("127.0.0.1", 0))
    silent.listen(4)  # connections complete, and nothing is ever said on them
    nowhere = free_ports(1)[0]
    try:
        port = silent.getsockname()[1]
        monkeypatch.setenv("VALDANE_COM8", f"rfc2217://127.0.0.1:{port}")
        monkeypatch.setenv("VALDANE_COM9", f"socket://127.0.0.1:{port}")
        it = quick_itla()
        assert it.connect(8, 9600) == (0, "Could not connect")
        assert "did not take up COM Port Control (RFC 2217) within 3 s" in capsys.readouterr().out
        assert valdane._link_status(it) == "Not connected"
        assert it.connect(9, 9600) == (9600, "Connected")  # raw TCP: nothing to wait for
        assert it.nop()[0] == "No response"
        it.disconnect()

        for kind in ("socket", "rfc2217"):
            monkeypatch.setenv("VALDANE_COM9", f"{kind}://127.0.0.1:{nowhere}")
            assert it.connect(9, 9600) == (0, "Could not connect")
            assert "nothing listens there" in capsys.readouterr().out
            assert it.connect(9) == (0, "Port unavailable")
            assert "nothing listens there" in capsys.readouterr().out
            assert repr(it).splitlines()[1:] == ["Port       : COM9", "Baud       : 9600"]
        monkeypatch.setenv("VALDANE_COM9", "socket://127.0.0.1")
        assert it.connect(9, 9600) == (0, "Could not connect")
        assert "the port number is missing" in capsys.readouterr().out
    finally:
        silent.close()
