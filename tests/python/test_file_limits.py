"""Script and image files of every kind, through each way in: valdane-run FILE, it.script and
it.upgrade. Only a regular file within its size limit is read; anything else ends at once with the
usual text or a clear error naming the file, never with a hang, a memory blow-up or a crash. The
CSV files of Monitor and sweep likewise: only a regular file is written."""
import glob
import os
import stat
import subprocess
import threading

import pytest

import valdane
from valdane import ITLA
from conftest import BUILD_DIR

RUN = os.path.join(BUILD_DIR, "valdane-run")
SCRIPT_LIMIT, IMAGE_LIMIT = 4 * 1024 * 1024, 16 * 1024 * 1024
KINDS = ["fifo", "device", "directory", "unreadable", "empty", "over the limit", "proc"]
CANNOT_READ = {"fifo": "Not a regular file (a FIFO)", "device": "Not a regular file (a character device)",
               "directory": "Is a directory", "unreadable": "Permission denied", "proc": "Input/output error"}


def unreadable_for_root():
    """A file that even root cannot open for reading: a write-only attribute under /sys."""
    for path in sorted(glob.glob("/sys/class/*/*") + glob.glob("/sys/bus/*/*"))[:2000]:
        try:
            info = os.stat(path)
            if stat.S_ISREG(info.st_mode) and not info.st_mode & 0o444:
                os.close(os.open(path, os.O_RDONLY))
        except PermissionError:
            return path
        except OSError:
            continue
    return None


def path_of(kind, tmp_path, limit):
    if kind == "fifo":
        path = tmp_path / "fifo"
        os.mkfifo(path)  # no writer: opening it would block
        return str(path)
    if kind == "device":
        return "/dev/zero"
    if kind == "directory":
        return str(tmp_path)
    if kind == "proc":
        return "/proc/self/mem"
    if kind == "unreadable":
        if os.geteuid() == 0:
            path = unreadable_for_root()
            if path is None:
                pytest.skip("running as root, and no file here is unreadable for root")
            return path
        path = tmp_path / "locked"
        path.write_text('print(1)\n')
        path.chmod(0)
        return str(path)
    path = tmp_path / kind.replace(" ", "_")
    with open(path, "wb") as f:
        if kind == "over the limit":
            f.truncate(limit + 1)
    return str(path)


def within(seconds, call):
    """Runs call() on a thread; fails instead of hanging the test run when it does not end."""
    result = {}

    def target():
        try:
            result["value"] = call()
        except Exception as error:  # noqa: BLE001 - the caller looks at it
            result["error"] = error
    worker = threading.Thread(target=target, daemon=True)
    worker.start()
    worker.join(seconds)
    assert not worker.is_alive(), "the call did not end"
    return result


@pytest.mark.parametrize("kind", KINDS)
def test_valdane_run(tmp_path, kind):
    path = path_of(kind, tmp_path, SCRIPT_LIMIT)
    done = subprocess.run([RUN, "--tick", "0", path], capture_output=True, text=True, timeout=60)
    assert done.stdout == ""
    if kind == "empty":
        assert (done.returncode, done.stderr) == (
            0, "valdane-run: %s: Script file holds no lines to be executed\n" % path)
    elif kind == "over the limit":
        assert (done.returncode, done.stderr) == (2, "valdane-run: %s: Script file larger than 4 MiB\n" % path)
    else:
        assert (done.returncode, done.stderr) == (
            2, "valdane-run: %s: File could not be found/opened: %s\n" % (path, CANNOT_READ[kind]))


@pytest.mark.parametrize("kind", KINDS)
def test_it_script(tmp_path, kind):
    path = path_of(kind, tmp_path, SCRIPT_LIMIT)
    # A segment of the running script starts the other one (it.script needs a script runner).
    probe = tmp_path / "probe.txt"
    probe.write_text(
        "def probe(path):\n"
        "    try:\n"
        "        return repr(it.script(path))\n"
        "    except OSError as error:\n"
        "        return \"OSError %d %s %s\" % (error.errno, error.filename == path, error)\n"
        + 'print(probe("' + path + '"))\n')  # segments hold no single quotes
    done = subprocess.run([RUN, "--tick", "0", str(probe)], capture_output=True, text=True, timeout=60)
    assert (done.returncode, done.stderr) == (0, "")
    reply = done.stdout.splitlines()[3]
    if kind == "empty":
        assert reply == "1:   'Script file holds no lines to be executed'"
    elif kind == "over the limit":
        assert reply == "1:   OSError 27 True [Errno 27] Script file larger than 4 MiB: '%s'" % path
    else:
        assert reply == "1:   'File could not be found/opened'"


@pytest.mark.parametrize("kind", KINDS)
def test_it_upgrade(tmp_path, kind):
    path = path_of(kind, tmp_path, IMAGE_LIMIT)
    # Not connected: a step that sent anything would fail with an error instead of the text.
    done = within(30, lambda: ITLA().upgrade("app", path))
    if kind == "over the limit":
        error = done["error"]
        assert (type(error), error.errno, error.filename) == (OSError, 27, path)
        assert str(error) == "[Errno 27] Firmware image larger than 16 MiB: '%s'" % path
    else:
        assert done == {"value": "Aborting. Image file is empty" if kind == "empty" else "Aborting. File not found"}


# A monitor or a sweep that writes one row to the CSV file named.
CSV_TOOLS = {
    "Monitor": lambda it, path: valdane.Monitor(it, ["oop"], period=0, csv=path, overwrite=True).stop(),
    "sweep": lambda it, path: valdane.sweep(it, power=[12.5], measure=["oop"], settle=0, csv=path, overwrite=True),
}
CANNOT_WRITE = {"fifo": (None, "Not a regular file (a FIFO)"), "device": (None, "Not a regular file (a character device)"),
                "directory": (21, "Is a directory")}


@pytest.mark.parametrize("tool", CSV_TOOLS)
@pytest.mark.parametrize("kind", CANNOT_WRITE)
def test_csv_file_is_a_regular_file(it, tmp_path, tool, kind):
    path = "/dev/null" if kind == "device" else path_of(kind, tmp_path, 0)
    done = within(30, lambda: CSV_TOOLS[tool](it, path))
    error = done.get("error")
    assert isinstance(error, OSError), done
    errno, reason = CANNOT_WRITE[kind]
    assert (error.errno, error.filename) == (errno, path)
    assert error.strerror.startswith(reason)
    assert valdane.monitors() == []


@pytest.mark.parametrize("tool", CSV_TOOLS)
@pytest.mark.parametrize("name, message", [("", 'csv="" names no file'), ("run\0.csv", "holds a zero byte")])
def test_csv_name_that_names_no_file_is_an_error_of_use(it, tmp_path, monkeypatch, tool, name, message):
    monkeypatch.chdir(tmp_path)
    with pytest.raises(ValueError, match=message):
        CSV_TOOLS[tool](it, name)
    assert os.listdir(tmp_path) == []  # nothing written under the name cut at the zero byte
    assert it.pwr() == ("OK", 1000)  # the sweep did not begin
