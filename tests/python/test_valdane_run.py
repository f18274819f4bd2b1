"""valdane-run: scripts without a window, end to end."""
import os
import subprocess

import pytest

from conftest import BUILD_DIR

RUN = os.path.join(BUILD_DIR, "valdane-run")


def run(tmp_path, script, *options, env=None):
    path = tmp_path / "demo.txt"
    path.write_bytes(script.encode() if isinstance(script, str) else script)
    environment = dict(os.environ, **(env or {}))
    environment.pop("DISPLAY", None)  # no display needed
    return subprocess.run([RUN, "--tick", "0", *options, "demo.txt"], cwd=tmp_path, env=environment,
                          capture_output=True, text=True, timeout=60)


def test_worked_example_prints_what_the_script_window_would_get(tmp_path):
    done = run(tmp_path, 'print("start")\n\nfor i in range(2):\n    print(i)\nprint("end")\n')
    assert done.returncode == 0, done.stderr
    assert done.stdout == (
        "*** Starting Script demo.txt ***\n*** Segment 1 / 3 ***\n1:   start\n"
        "*** Segment 2 / 3 ***\n2:   0\n3:   1\n*** Segment 3 / 3 ***\n4:   end\n"
        "*** Completed Script demo.txt ***\n\n")
    assert done.stderr == ""


def test_echo_custom_split_and_the_console_namespace(tmp_path):
    script = ('#customsplit\nprint(__name__, __version__, __doc__)\n#SPLIT\n'
              'print(type(it).__name__, Register.__name__, ModuleBoundPacket.__name__, HostBoundPacket.__name__)\n'
              'print("A\\\\nB")\n')
    done = run(tmp_path, script, "--echo")
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines() == [
        "*** Starting Script demo.txt ***",
        "*** Segment 1 / 2 *** print(__name__, __version__, __doc__) ",
        "1:   OstraShell 3.2.15 OstraShell interactive",
        '*** Segment 2 / 2 *** print(type(it).__name__, Register.__name__, ModuleBoundPacket.__name__, '
        'HostBoundPacket.__name__)\\nprint("A\\\\nB") ',
        "2:   ITLA Register ModuleBoundPacket HostBoundPacket",
        "3:   A",
        "4:   B",
        "*** Completed Script demo.txt ***",
        ""]


def test_a_failing_segment_reports_on_stderr_and_the_run_goes_on(tmp_path):
    done = run(tmp_path, 'print("before"); 1/0\nprint("A\\nB")\nprint("after")\n')
    assert done.returncode == 1
    assert done.stdout.splitlines() == [
        "*** Starting Script demo.txt ***", "*** Segment 1 / 3 ***", "1:   before",
        "*** Segment 2 / 3 ***", "*** Segment 3 / 3 ***", "2:   after",
        "*** Completed Script demo.txt ***", ""]
    assert done.stderr.count("Traceback (most recent call last):") == 2  # the second from exec()
    assert "ZeroDivisionError: division by zero" in done.stderr
    assert "SyntaxError" in done.stderr


@pytest.mark.parametrize("script, status, stdout_end", [
    ("print(1)\nexit()\nprint(2)\n", 0, "*** Script demo.txt ended by exit() in segment 2 / 3 ***\n\n"),
    ("import sys; sys.exit(4)\nprint(2)\n", 1, "*** Script demo.txt ended by exit() in segment 1 / 2 ***\n\n"),
])
def test_a_segment_that_exits_ends_the_run(tmp_path, script, status, stdout_end):
    done = run(tmp_path, script)
    assert done.returncode == status, done.stderr
    assert done.stdout.endswith(stdout_end)
    assert "2:" not in done.stdout.replace("segment 2", "")


def test_usage_errors_and_unreadable_files_exit_with_2(tmp_path):
    for options in (["--tick"], ["--tick", "-1", "x"], ["--bogus", "x"], [], ["a", "b"]):
        done = subprocess.run([RUN, *options], capture_output=True, text=True, timeout=60)
        assert done.returncode == 2, options
        assert done.stderr.startswith("valdane-run: "), options
        assert "Usage: valdane-run" in done.stderr
    missing = subprocess.run([RUN, str(tmp_path / "missing.txt")], capture_output=True, text=True, timeout=60)
    assert missing.returncode == 2
    assert "File could not be found/opened" in missing.stderr
    assert missing.stdout == ""
    blank = run(tmp_path, "   \n\n")
    assert (blank.returncode, blank.stdout) == (0, "")
    assert "Script file holds no lines to be executed" in blank.stderr


def test_simulate_serves_com1_and_scripts_can_start_scripts(tmp_path):
    (tmp_path / "second.txt").write_text('print("second", config.ScriptFilename)\n')
    done = run(tmp_path, 'print(it.connect(1))\nprint(it.nop()[0])\nimport config; print(it.script("second.txt"))\n',
               "--simulate")
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines() == [
        "*** Starting Script demo.txt ***", "*** Segment 1 / 3 ***", "1:   (9600, 'Connected')",
        "*** Segment 2 / 3 ***", "2:   OK",
        "*** Segment 3 / 3 ***", "3:   Starting Script: 1 lines to be executed in 1 segments",
        "*** Starting Script second.txt ***", "*** Segment 1 / 1 ***", "4:   second second.txt",
        "*** Completed Script second.txt ***", ""]


def test_needs_no_gui_library():
    linked = subprocess.run(["ldd", RUN], capture_output=True, text=True, timeout=60).stdout
    assert "libwx" not in linked and "libgtk" not in linked, linked
