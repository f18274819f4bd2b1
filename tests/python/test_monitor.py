"""valdane.Monitor against the virtual module: the quantity table, the table it keeps, the CSV file
(also when the process is killed), sharing the link with statements, pausing for an upgrade, the
end of the link, the registry and the live plot."""
import csv as csvmod
import datetime
import os
import signal
import subprocess
import sys
import threading
import time
import zlib

import pytest

import valdane
from conftest import BUILD_DIR, python_on_a_full_disk


def eventually(condition, timeout=20.0):
    """Waits until condition() holds, checking often; False when the generous bound passed."""
    end = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > end:
            return False
        time.sleep(0.005)
    return True


def column(data, name):
    """A column of Monitor.data / sweep(), whether it is a DataFrame or a dict of lists."""
    values = data[name]
    values = values.tolist() if hasattr(values, "tolist") else list(values)
    return [None if isinstance(v, float) and v != v else v for v in values]


def rows(data):
    return len(column(data, "time"))


@pytest.fixture
def quiet(it):
    """The command object on the virtual module, whose laser is the ideal one (no noise)."""
    return it


def test_quantity_table_names_units():
    q = valdane.quantities()
    for name, unit in [("oop", "dBm"), ("ctemp", "°C"), ("lf", "THz"), ("currents", "mA"), ("temps", "°C"),
                       ("statusF", ""), ("statusW", "")]:
        assert q[name][0] == unit


def test_unknown_quantity_lists_the_known_ones(it):
    with pytest.raises(ValueError) as error:
        valdane.Monitor(it, ["oop", "power"])
    for name in valdane.quantities():
        assert name in str(error.value)
    assert valdane.monitors() == []


def test_values_are_those_of_the_commands_in_engineering_units(quiet):
    it = quiet
    with valdane.Monitor(it, ["oop", "ctemp", "lf", "currents", "temps", "statusF"], period=0) as m:
        assert eventually(lambda: m.samples >= 3)
    data = m.data
    assert rows(data) == m.samples
    assert set(column(data, "status")) == {""}
    assert column(data, "oop")[-1] == it.oop()[1] / 100
    assert column(data, "ctemp")[-1] == it.ctemp()[1] / 100
    assert column(data, "lf")[-1] == it.lf()[1]
    words = it.currents()[1][1]
    assert [column(data, f"currents_{i + 1}")[-1] for i in range(len(words))] == [w / 10 for w in words]
    temps = it.temps()[1][1]
    assert [column(data, f"temps_{i + 1}")[-1] for i in range(len(temps))] == [w / 100 for w in temps]
    flags = it.statusF()[1].data()
    assert column(data, "statusF_XEL")[-1] == (flags >> 7) & 1
    assert m.units["oop"] == "dBm" and m.units["currents_1"] == "mA"
    times = column(data, "time")
    assert all(isinstance(t, datetime.datetime) and t.tzinfo for t in times)
    assert times == sorted(times)


def test_history_is_a_ring_of_the_stated_size(it):
    with valdane.Monitor(it, ["oop"], period=0, history=5) as m:
        assert m.history == 5
        assert eventually(lambda: m.samples >= 12)
    assert rows(m.data) == 5
    assert valdane.Monitor.HISTORY == 100000


def test_csv_has_units_timestamps_and_one_row_per_sample(it, tmp_path):
    path = tmp_path / "run.csv"
    with valdane.Monitor(it, ["oop", "lf", "currents"], period=0.01, csv=path) as m:
        assert eventually(lambda: m.samples >= 4)
    lines = path.read_text(encoding="utf-8").splitlines()
    header = lines[0].split(",")
    assert header[:3] == ["time", "oop [dBm]", "lf [THz]"]
    assert header[3].startswith("currents_1 [mA]") and header[-1] == "status"
    body = list(csvmod.reader(lines[1:]))
    assert len(body) == m.samples == rows(m.data)
    for row in body:
        stamp = datetime.datetime.fromisoformat(row[0])
        assert stamp.tzinfo is not None and len(row[0].split(".")[1]) == len("123+00:00")
        assert len(row) == len(header)
    assert [float(r[1]) for r in body] == column(m.data, "oop")


def test_csv_is_not_overwritten_unless_asked(it, tmp_path):
    path = tmp_path / "run.csv"
    path.write_text("precious\n")
    with pytest.raises(FileExistsError, match="overwrite=True"):
        valdane.Monitor(it, ["oop"], csv=path)
    assert path.read_text() == "precious\n"
    with valdane.Monitor(it, ["oop"], period=0, csv=path, overwrite=True) as m:
        assert eventually(lambda: m.samples >= 1)
    assert path.read_text().startswith("time,oop [dBm],status\n")


def test_killed_process_loses_at_most_the_row_being_written(simulator, tmp_path):
    path = tmp_path / "killed.csv"
    script = (
        "import time, valdane\n"
        "it = valdane.ITLA()\n"
        "it.connect(1, 9600)\n"
        f"m = valdane.Monitor(it, ['oop', 'ctemp'], period=0, csv={str(path)!r})\n"
        "while True:\n"
        "    time.sleep(1)\n")
    env = dict(os.environ, PYTHONPATH=os.path.join(BUILD_DIR, "python"))
    proc = subprocess.Popen(["/usr/bin/python3", "-c", script], env=env)
    try:
        assert eventually(lambda: path.exists() and path.read_text().count("\n") >= 30)
    finally:
        proc.send_signal(signal.SIGKILL)
        proc.wait(timeout=10)
    text = path.read_text()
    lines = text.split("\n")
    complete = lines[1:-1]  # the last piece is empty, or the row that was being written
    assert len(complete) >= 29
    for row in csvmod.reader(complete):
        assert len(row) == 4
        datetime.datetime.fromisoformat(row[0])
        float(row[1]), float(row[2])


def test_full_disk_stops_it_and_leaves_whole_rows(simulator, tmp_path):
    path = tmp_path / "full.csv"
    done = python_on_a_full_disk(2000, (
        f"m = valdane.Monitor(it, ['oop', 'ctemp'], period=0, csv={str(path)!r})\n"
        "import time\n"
        "end = time.monotonic() + 60\n"
        "while m.running and time.monotonic() < end:\n"
        "    time.sleep(0.01)\n"
        "print(repr(m.status), m.samples, len(m.data['time']))\n"))
    assert (done.returncode, done.stderr) == (0, "")
    said, summary = done.stdout.splitlines()
    assert said == ("Monitor stopped: the CSV file could not be written: [Errno 27] File too large; the file ends "
                    f"with the last whole row: '{path}'. The last sample is kept in memory only.")
    status, samples, kept = summary.rsplit(" ", 2)
    assert status == "'stopped: the CSV file could not be written'" and samples == kept
    text = path.read_text()
    assert text.endswith("\n") and len(text) <= 2000
    body = list(csvmod.reader(text.splitlines()[1:]))
    assert len(body) == int(samples) - 1 > 10
    assert all(len(row) == 4 for row in body)


def test_a_statement_waits_at_most_one_monitor_read(it):
    # Single-register quantities: one exchange per read.
    with valdane.Monitor(it, ["oop", "ctemp"], period=0) as m:
        assert eventually(lambda: m.exchanges >= 3)
        before = m.exchanges
        waits = []
        for _ in range(40):
            assert it.age()[0] == "OK"
            waits.append(valdane._last_link_wait())
        assert max(waits) <= 1
        assert m.exchanges > before
    # A list read is one unit on the link: a statement waits at most for one whole list read.
    with valdane.Monitor(it, ["currents"], period=0) as m:
        assert eventually(lambda: m.samples >= 2)
        waits = []
        for _ in range(20):
            assert it.age()[0] == "OK"
            waits.append(valdane._last_link_wait())
    per_read = m.exchanges // m.samples
    assert per_read > 1 and m.exchanges == per_read * m.samples
    assert max(waits) <= per_read


def image(version, body=b"\x5a" * 301):
    data = version.encode() + b"\0" + body
    return data + zlib.crc32(data).to_bytes(4, "big")


def test_pauses_while_an_upgrade_holds_the_link(it, tmp_path, capsys):
    path = tmp_path / "fw.bin"
    path.write_bytes(image("SIM 2.1.0"))
    statuses = set()
    with valdane.Monitor(it, ["oop"], period=0) as m:
        assert eventually(lambda: m.samples >= 2)
        watching = threading.Event()

        def watch():
            while not watching.is_set():
                statuses.add(m.status)
                time.sleep(0.001)
        watcher = threading.Thread(target=watch)
        watcher.start()
        try:
            assert it.upgrade("app", str(path)) == "Init_Run OK"
        finally:
            watching.set()
            watcher.join()
        after = m.samples
        assert eventually(lambda: m.samples > after)
        assert m.status == "running"
    out = capsys.readouterr().out.splitlines()
    assert "paused: the upgrade holds the link" in statuses
    assert out.count("Monitor paused: the upgrade holds the link; sampling resumes when it ends.") == 1
    assert out.count("Monitor resumed.") == 1
    assert it.release()[1][1] == "SIM 2.1.0"


def test_disconnect_stops_it_with_one_line(it, capsys):
    m = valdane.Monitor(it, ["oop"], period=0.001)
    assert eventually(lambda: m.samples >= 1)
    assert valdane.monitors() == [m]
    it.disconnect()
    assert eventually(lambda: not m.running)
    assert m.status == "stopped: the link was closed"
    assert capsys.readouterr().out == "Monitor stopped: the link was closed (disconnect).\n"
    assert valdane.monitors() == []
    with pytest.raises(RuntimeError, match="No serial port is open"):
        valdane.Monitor(it, ["oop"])


def test_registry_and_status_while_it_runs(it):
    m = valdane.Monitor(it, ["oop", "lf"], period=0.5)
    try:
        assert m.running and not m.paused and m.status == "running"
        assert m in valdane.monitors()
        summaries = valdane._monitor_summaries()
        assert len(summaries) == 1 and summaries[0][:2] == (["oop", "lf"], "running")
        assert "oop, lf every 0.5 s: running" in repr(m)
    finally:
        m.stop()
    assert not m.running and m.status == "stopped"
    assert valdane.monitors() == [] and valdane._monitor_summaries() == []


@pytest.mark.parametrize("kwargs, error", [
    (dict(quantities="oop", period=-1), ValueError),
    (dict(quantities=["oop"], history=0), ValueError),
    (dict(quantities=[1]), TypeError),
    (dict(quantities=["oop", "oop"]), ValueError),
])
def test_arguments_are_checked(it, kwargs, error):
    with pytest.raises(error):
        valdane.Monitor(it, **kwargs)
    with pytest.raises(TypeError):
        valdane.Monitor("it", ["oop"])
    assert valdane.monitors() == []


def decimals(text):
    """Decimals of a number's text: 2 for "-29.98", 0 for "10"."""
    return len(text.split(".")[1]) if "." in text else 0


def plot_threads_ended():
    return eventually(lambda: not any(t.name == "monitor plot" and t.is_alive() for t in threading.enumerate()))


def test_plot_shows_every_column_and_follows_the_samples(it):
    matplotlib = pytest.importorskip("matplotlib")
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    with valdane.Monitor(it, ["oop", "pwr", "lf", "channel", "statusF"], period=0.01) as m:
        figure = m.plot(interval=0.02)
        line = figure.axes[0].get_lines()[0]
        assert eventually(lambda: len(line.get_xdata()) >= 5)
    try:
        assert plot_threads_ended()
        # One axis per unit, one per count, one per status register with a row for each flag.
        assert [ax.get_ylabel() for ax in figure.axes] == ["dBm", "THz", "channel", "statusF"]
        flags = figure.axes[3]
        names = [t.get_text() for t in flags.get_yticklabels()]
        assert len(names) == len(flags.get_lines()) == 16 and names[0] == "SRQ" and "FFREQ" in names
        assert [l.get_drawstyle() for l in figure.axes[2].get_lines() + flags.get_lines()] == ["steps-post"] * 17
        # The time axis starts at the first sample until the window (10 minutes) is full.
        first = line.get_xdata()[0]
        assert -600 < first < 0 and figure.axes[0].get_xlim() == (min(first, -1.0), 0.0)
        # Plain numbers with no more decimals than the module has, and no offset: the steady
        # frequency of the ideal laser reads 191.499998, 191.500000, ...
        figure.canvas.draw()
        for ax, most in [(figure.axes[0], 2), (figure.axes[1], 6), (figure.axes[2], 0)]:
            labels = [t.get_text().replace("\u2212", "-") for t in ax.get_yticklabels() if t.get_text()]
            assert ax.yaxis.get_offset_text().get_text() == ""
            assert all(decimals(text) <= most for text in labels), labels
            low, high = ax.get_ylim()
            assert len({text for text in labels if low <= float(text) <= high}) >= 2, (labels, low, high)
    finally:
        plt.close(figure)
    with pytest.raises(ValueError, match="No column"):
        m.plot(columns=["nothing"])


def test_values_and_csv_are_at_the_modules_resolution(monkeypatch, tmp_path):
    # A laser off its set points: its frequency is the sum of three registers, which binary
    # floats carry with noise (191.89933100000002), on most channels.
    from conftest import module_on_com1
    path = tmp_path / "run.csv"
    with module_on_com1(monkeypatch, "--noise", "1", "--seed", "5") as it:
        with valdane.Monitor(it, ["oop", "ctemp", "lf", "currents"], period=0, csv=path) as m:
            for channel in range(1, 25):
                it.channel(channel)
                samples = m.samples
                assert eventually(lambda: m.samples > samples + 1)
    data = m.data
    body = list(csvmod.DictReader(path.read_text(encoding="utf-8").splitlines()))
    assert len(body) == m.samples == len(data)
    for name, most in [("oop", 2), ("ctemp", 2), ("lf", 6), ("currents_1", 1)]:
        header = f"{name} [{m.units[name]}]"
        values, texts = column(data, name), [row[header] for row in body]
        assert [repr(v) for v in values] == [repr(round(v, most)) for v in values]
        assert [float(t) for t in texts] == values and max(decimals(t) for t in texts) <= most
    assert len(set(column(data, "lf"))) > 20


def test_without_pandas_the_table_is_readable(simulator):
    script = (
        "import sys, time\n"
        "sys.modules['pandas'] = None  # import pandas fails\n"
        "import valdane\n"
        "it = valdane.ITLA()\n"
        "it.connect(1, 9600)\n"
        "with valdane.Monitor(it, ['oop', 'lf'], period=0) as m:\n"
        "    end = time.monotonic() + 60\n"
        "    while m.samples < 15 and time.monotonic() < end:\n"
        "        time.sleep(0.01)\n"
        "d = m.data\n"
        "print(type(d).__name__, len(d), d.shape, d.columns, d.attrs['units'])\n"
        "print(d['oop'][:2], 'lf' in d, list(d) == d.columns, len(d.to_dict('list')['time']) == len(d))\n"
        "t = valdane.sweep(it, channel=range(1, 4), measure=['lf'])\n"
        "print('sweep', len(t), t['channel'])\n"
        "try:\n"
        "    t['nothing']\n"
        "except KeyError as e:\n"
        "    print(e)\n"
        "print(repr(d))\n"
        "print(repr(t))\n")
    env = dict(os.environ, PYTHONPATH=os.path.join(BUILD_DIR, "python"))
    done = subprocess.run(["/usr/bin/python3", "-c", script], env=env, capture_output=True, text=True, timeout=120)
    assert (done.returncode, done.stderr) == (0, "")
    lines = [line for line in done.stdout.splitlines() if not line.startswith("Sweep: step")]
    n = int(lines[0].split()[1])
    assert n >= 15 and lines[0] == f"Table {n} ({n}, 4) ['time', 'oop', 'lf', 'status'] {{'oop': 'dBm', 'lf': 'THz'}}"
    assert lines[1] == "[-30.0, -30.0] True True True"
    assert lines[2] == "sweep 3 [1, 2, 3]"
    assert lines[3] == "\"No column 'nothing'; the columns: time, channel, lf, status.\""
    # The first and the last five rows, each with its number, time and values, then the size.
    table, sweep = lines[4:17], lines[17:]
    assert table[0].split() == ["time", "oop", "lf", "status"]
    assert [row.split()[0] for row in table[1:-1]] == [*"01234", "...", *(str(i) for i in range(n - 5, n))]
    assert all(row.split()[3:] == ["-30.0", "191.5"] for row in table[1:6])
    assert table[-1] == f"[{n} rows x 4 columns]"
    assert [row.split()[3:] for row in sweep[1:-1]] == [["1", "191.5"], ["2", "191.55"], ["3", "191.6"]]
    assert sweep[-1] == "[3 rows x 4 columns]"
