"""valdane-run: scripts without a window, end to end."""
import os
import pty
import re
import select
import signal
import subprocess
import time
import zlib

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
              'print(type(it).__name__, Register.__name__, ModuleBoundPacket.__name__, HostBoundPacket.__name__, '
              'valdane.Monitor.__name__, valdane.sweep.__name__)\n'
              'print("A\\\\nB")\n')
    done = run(tmp_path, script, "--echo")
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines() == [
        "*** Starting Script demo.txt ***",
        "*** Segment 1 / 2 *** print(__name__, __version__, __doc__) ",
        "1:   OstraShell 3.2.15 OstraShell interactive",
        '*** Segment 2 / 2 *** print(type(it).__name__, Register.__name__, ModuleBoundPacket.__name__, '
        'HostBoundPacket.__name__, valdane.Monitor.__name__, valdane.sweep.__name__)\\nprint("A\\\\nB") ',
        "2:   ITLA Register ModuleBoundPacket HostBoundPacket Monitor sweep",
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
    assert done.stderr.count("Traceback (most recent call last):") == 1
    assert "ZeroDivisionError: division by zero" in done.stderr
    assert "SyntaxError" in done.stderr


def test_errors_name_the_file_its_line_and_the_segment(tmp_path):
    """Tracebacks point at the script file's own lines (blank lines and joined lines counted),
    also inside functions that an earlier segment defined; a segment that cannot be compiled
    because of a single quote gets one hint line after its SyntaxError, one that fails for
    another reason does not."""
    script = ('x = 1\n'                                   # 1   segment 1
              '\n'                                         # 2
              'def half(n):\n'                             # 3   segment 2
              '    return n / 0\n'                         # 4
              'for i in range(2):\n'                       # 5   segment 3
              '    y = i\n'                                # 6
              '    half(i)\n'                              # 7
              'print("fine")\n'                            # 8   segment 4
              "print('single')\n"                          # 9   segment 5
              'if True:\\n    z = undefined\n'                # 10  segment 6: two lines of code
              '    print("unreached")\n'                   # 11
              'if True\n'                                  # 12  segment 7
              'y = "it\\\'s" +\n')                          # 13  segment 8: an escaped quote
    done = run(tmp_path, script)
    assert done.returncode == 1
    err = done.stderr
    assert "<script>" not in err and "<string>" not in err, err
    assert ('  File "demo.txt", line 7, in <segment 3>\n    half(i)\n' in err
            and '  File "demo.txt", line 4, in half\n    return n / 0\n' in err), err
    assert "ZeroDivisionError: division by zero\n" in err
    assert '  File "demo.txt", line 9, in <segment 5>\n' in err, err
    hint = ("Hint: a script segment runs inside exec('...'), so a single quote ends it early: "
            'write strings in double quotes ("text").\n')
    assert err.count(hint) == 1 and re.search(r"\nSyntaxError: [^\n]*\n" + re.escape(hint), err), err
    assert '  File "demo.txt", line 10, in <segment 6>\n' in err and "NameError" in err, err
    assert '  File "demo.txt", line 12, in <segment 7>\n    if True\n' in err, err
    assert err.rstrip("\n").endswith("SyntaxError: invalid syntax"), err  # segment 8: no hint
    assert "1:   fine" in done.stdout


def test_lines_come_out_as_they_are_printed_even_into_a_pipe(tmp_path):
    # After each line the segment waits until the test has seen the first one (the file "go"
    # appears); 60 s at most.
    (tmp_path / "live.txt").write_text(
        'import os, time\nfor i in range(3):\n    print("line", i)\n'
        '    for _ in range(6000):\n        if os.path.exists("go"): break\n        time.sleep(0.01)\n')
    environment = dict(os.environ)
    environment.pop("DISPLAY", None)
    process = subprocess.Popen([RUN, "--tick", "0", "live.txt"], cwd=tmp_path, env=environment,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        seen = []
        while not any("line 0" in line for line in seen):
            line = process.stdout.readline()
            assert line, "valdane-run ended before its first printed line came"
            seen.append(line)
        # The segment still runs (it waits for "go"): the line came while it ran.
        assert process.poll() is None
        assert seen[-1] == "1:   line 0\n"
        (tmp_path / "go").touch()
        rest, err = process.communicate(timeout=60)
    finally:
        process.kill()
    assert process.returncode == 0, err
    assert rest == "2:   line 1\n3:   line 2\n*** Completed Script live.txt ***\n\n"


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
    # A tick that cannot be slept (1e10 s overflows the sleep) is refused before anything runs.
    for options in (["--tick"], ["--tick", "-1", "x"], ["--tick", "1e10", "x"], ["--tick", "86401", "x"],
                    ["--bogus", "x"], [], ["a", "b"]):
        done = subprocess.run([RUN, *options], capture_output=True, text=True, timeout=60)
        assert done.returncode == 2, options
        assert done.stderr.startswith("valdane-run: "), options
        assert "Usage: valdane-run" in done.stderr
    missing = subprocess.run([RUN, str(tmp_path / "missing.txt")], capture_output=True, text=True, timeout=60)
    assert missing.returncode == 2
    assert missing.stderr == "valdane-run: %s: File could not be found/opened: No such file or directory\n" % (
        tmp_path / "missing.txt")
    assert missing.stdout == ""
    # A segment's sleep beyond what can be slept is an error of the segment, as in Python.
    sleep = run(tmp_path, "import time; time.sleep(1e10)\n")
    assert sleep.returncode == 1 and "OverflowError: sleep length is too large" in sleep.stderr, sleep.stderr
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


def test_a_clean_run_imports_little_more_than_python3_importing_valdane(tmp_path):
    """What valdane-run imports before and during a script that does not fail is what
    `python3 -c "import valdane"` imports, plus the program's own modules and ast for the
    segments: the console's interactive machinery (code, traceback and what they bring, signal's
    enumerations) stays out, so that a one-line script starts about as fast as that import. A
    segment that fails still gets its full report, for which traceback comes in then."""
    # In double quotes: a segment runs inside exec('...').
    listing = 'import sys; print(" ".join(sorted(sys.modules)))'
    plain = subprocess.run(["/usr/bin/python3", "-c", "import valdane; " + listing],
                           env=dict(os.environ, PYTHONPATH=os.path.join(BUILD_DIR, "python")),
                           cwd=tmp_path, capture_output=True, text=True, timeout=60)
    assert plain.returncode == 0, plain.stderr
    done = run(tmp_path, listing + "\n1/0\n" + listing + "\n")
    assert done.returncode == 1
    assert "ZeroDivisionError: division by zero" in done.stderr
    assert done.stderr.startswith("Traceback (most recent call last):\n"), done.stderr
    lines = [line for line in done.stdout.splitlines() if line[:1].isdigit()]
    before, after = (set(line.split(":", 1)[1].split()) for line in lines)
    ours = {"config", "ast", "_ast", "enum"}
    extra = {name for name in before - set(plain.stdout.split())
             if name not in ours and not name.startswith(("valdane_", "encodings."))}
    assert extra == set()
    assert "traceback" in after


def test_threads_the_script_started_end_before_the_namespace_goes(tmp_path):
    # The run waits for the non-daemon thread (which still finds the script's names), not for the
    # daemon one (an hour's sleep).
    done = run(tmp_path, 'import threading, time\nlate = "still here"\n'
                         'def work():\n    time.sleep(0.5)\n    print("thread:", late)\n'
                         'threading.Thread(target=work).start()\n'
                         'threading.Thread(target=time.sleep, args=(3600,), daemon=True).start()\n')
    assert (done.returncode, done.stderr) == (0, "")
    assert done.stdout.endswith("*** Completed Script demo.txt ***\n\nthread: still here\n")


def image_file(path, words):
    data = b"SIM 9.9.9\0" + bytes(2 * words)
    path.write_bytes(data + zlib.crc32(data).to_bytes(4, "big"))


# Ctrl+C ends a wait on the serial line at once (without it: 18.7 s for the connect on the silent
# line, hours for the upgrade), the lines that the segment printed before come out, the next
# segment does not run, and the status is 130. A second case: Ctrl+C ends the wait for a thread.
@pytest.mark.parametrize("case", ["silent line", "upgrade", "thread"])
def test_ctrl_c_ends_the_wait_and_the_run(tmp_path, case):
    environment = dict(os.environ)
    options = []
    controller = None
    if case == "silent line":
        controller, line = pty.openpty()
        environment["VALDANE_COM1"] = os.ttyname(line)
        waiting = 'print("before"); it.connect(1)\n'
    elif case == "upgrade":
        image_file(tmp_path / "fw.bin", 500_000)
        options = ["--simulate", "--instant"]
        waiting = 'it.connect(1)\nprint("before"); it.upgrade("app", "fw.bin")\n'
    else:
        waiting = 'import threading, time; threading.Thread(target=time.sleep, args=(3600,)).start(); print("before")\n'
    (tmp_path / "demo.txt").write_text(waiting + 'print("after")\n')
    proc = subprocess.Popen([RUN, "--tick", "0", *options, "demo.txt"], cwd=tmp_path, env=environment,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        # The last header of the waiting segment, or the end of the script: then it waits.
        awaited = "*** Completed Script" if case == "thread" else "*** Segment %d / " % waiting.count("\n")
        shown = []
        while not shown or not shown[-1].startswith(awaited):
            shown.append(proc.stdout.readline())
            assert shown[-1], "".join(shown) + proc.stderr.read()
        if case == "silent line":
            # The connect's first request reached the line: it waits for the reply.
            readable, _, _ = select.select([controller], [], [], 60)
            assert readable, "no request reached the line"
        elif case == "upgrade":
            # Nothing outside shows that the upgrade has begun (its progress line is for a
            # terminal, and the run's own streams are not one); 500 000 words take far longer.
            time.sleep(1.0)
        assert proc.poll() is None, "".join(shown) + proc.stderr.read()
        if case == "thread":
            # Nothing outside shows that the wait for the thread has begun, and a Ctrl+C just
            # before it is spent on the end of the run: Ctrl+C again until the run ends.
            deadline = time.monotonic() + 15
            while proc.poll() is None and time.monotonic() < deadline:
                proc.send_signal(signal.SIGINT)
                try:
                    proc.wait(timeout=0.1)
                except subprocess.TimeoutExpired:
                    pass
        else:
            proc.send_signal(signal.SIGINT)
        proc.wait(timeout=15)
        rest = proc.stdout.read()
        errors = proc.stderr.read()
    finally:
        proc.kill()
        proc.wait()
        if controller is not None:
            os.close(controller)
            os.close(line)
    assert proc.returncode == 130, errors
    printed = "".join(shown) + rest
    if case == "thread":
        assert printed.endswith("1:   before\n*** Segment 2 / 2 ***\n2:   after\n*** Completed Script demo.txt ***\n\n")
        assert errors == ""
    else:
        assert printed.endswith(" ***\n1:   before\n"), printed
        assert "after" not in printed
        if case == "upgrade":
            # The interrupt says how far the upgrade got and what that means for the module.
            last = errors.rstrip().splitlines()[-1]
            assert last.startswith("KeyboardInterrupt: Upgrade interrupted after "), errors
            assert last.endswith("the module may be left without working firmware until an upgrade runs to its end."), errors
        else:
            assert errors.rstrip().endswith("KeyboardInterrupt"), errors



def test_a_script_that_plots_saves_its_figure_and_show_returns(tmp_path):
    # Without a display: savefig works and show() returns at once. (On a display, the smoke test
    # of the GUI tests runs the same.)
    script = ('import matplotlib\nimport matplotlib.pyplot as plt\nplt.plot([1, 2, 3])\n'
              'plt.savefig("plot.png")\nplt.show()\nprint(matplotlib.get_backend())\n')
    path = tmp_path / "demo.txt"
    path.write_text(script)
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    env.pop("MPLBACKEND", None)
    done = subprocess.run([RUN, "--tick", "0", "demo.txt"], cwd=tmp_path, env=env,
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    assert "agg" in done.stdout.lower()
    assert (tmp_path / "plot.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"


def test_importing_valdane_leaves_matplotlib_its_own_backend(tmp_path):
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    env.pop("MPLBACKEND", None)
    done = subprocess.run(
        ["/usr/bin/python3", "-c",
         "import valdane, matplotlib.pyplot as plt; plt.plot([1]); plt.savefig('p.png'); plt.show();"
         "print(plt.get_backend())"],
        cwd=tmp_path, env=env, capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip().lower() == "agg"
    assert (tmp_path / "p.png").exists()
