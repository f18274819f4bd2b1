#!/usr/bin/python3
"""Smoke test of the real valdane-cli program on an X display (run on a virtual display).

Starts the program as a user would, finds its main window, and closes it through the window
system; checks the command-line options; runs a start-up script (PYTHONSTARTUP) against the
virtual module of --simulate; closes it during a figure's redraw loop, 50 times, and with a
thread of the program stuck on purpose.

Usage: smoke_test.py PATH/TO/valdane-cli [--except WORD ...] [unittest options]
(--except leaves out the tests whose names hold any of the words; with -k, the test command
runs the suite in parts.)
"""
import ctypes
import ctypes.util
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

BINARY = None
LIMIT = 60  # seconds; only a guard against a hang


class _ClientMessage(ctypes.Structure):
    _fields_ = [('type', ctypes.c_int), ('serial', ctypes.c_ulong), ('send_event', ctypes.c_int),
                ('display', ctypes.c_void_p), ('window', ctypes.c_ulong),
                ('message_type', ctypes.c_ulong), ('format', ctypes.c_int),
                ('data', ctypes.c_long * 5)]


class _Event(ctypes.Union):
    _fields_ = [('xclient', _ClientMessage), ('pad', ctypes.c_long * 24)]


def find_window(title):
    """The id of the visible window with this exact title, waiting for it (LIMIT at most).
    xdotool ends with an error when a window that it looks at goes meanwhile (the toolkit makes
    and drops windows while a program starts and between dialogs): then it is asked again."""
    deadline = time.monotonic() + LIMIT
    while True:
        found = subprocess.run(['xdotool', 'search', '--sync', '--onlyvisible', '--name', '^%s$' % title],
                               capture_output=True, text=True, timeout=LIMIT)
        if found.returncode == 0 and found.stdout.split():
            return int(found.stdout.split()[0])
        if time.monotonic() > deadline:
            raise RuntimeError('no window %r: %s' % (title, found.stderr.strip()))
        time.sleep(0.1)


def ask_window_to_close(window):
    """Sends WM_DELETE_WINDOW, as a window manager does when the user closes a window."""
    x11 = ctypes.cdll.LoadLibrary(ctypes.util.find_library('X11'))
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.POINTER(_Event)]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(None)
    if not display:
        raise RuntimeError('cannot open the X display')
    event = _Event()
    event.xclient.type = 33  # ClientMessage
    event.xclient.window = window
    event.xclient.message_type = x11.XInternAtom(display, b'WM_PROTOCOLS', 0)
    event.xclient.format = 32
    event.xclient.data[0] = x11.XInternAtom(display, b'WM_DELETE_WINDOW', 0)
    event.xclient.data[1] = 0  # CurrentTime
    x11.XSendEvent(display, window, 0, 0, ctypes.byref(event))
    x11.XFlush(display)
    x11.XCloseDisplay(display)


class WindowManager:
    """openbox on the test's display while the block runs, as on a desktop: windows are
    reparented into frames, mapped through the manager and given the focus by it."""

    def __enter__(self):
        # openbox now and then ends at once with status 1 and no message on a fresh display;
        # a second start then works.
        for attempt in range(3):
            self.process = subprocess.Popen(['openbox', '--sm-disable'], stdout=subprocess.DEVNULL,
                                            stderr=subprocess.PIPE, text=True)
            deadline = time.monotonic() + LIMIT
            while True:
                root = subprocess.run(['xprop', '-root', '_NET_SUPPORTING_WM_CHECK'], capture_output=True,
                                      text=True, timeout=LIMIT).stdout
                if 'window id' in root:
                    return self
                code = self.process.poll()
                if code is not None or time.monotonic() > deadline:
                    break
                time.sleep(0.05)
            self.process.kill()
            errors = self.process.communicate()[1]
        raise RuntimeError('openbox did not start (exit status %s): %s' % (code, errors))

    def __exit__(self, *exc):
        self.process.terminate()
        self.process.communicate(timeout=LIMIT)


class Program:
    """valdane-cli started in a folder of its own, with its own config folder."""

    def __init__(self, folder, args=(), startup_script=None, binary=None, environment=None):
        env = dict(os.environ)
        env.pop('MPLBACKEND', None)
        env.update(environment or {})
        env['XDG_CONFIG_HOME'] = os.path.join(folder, 'config')
        env.pop('PYTHONSTARTUP', None)
        if startup_script is not None:
            path = os.path.join(folder, 'startup.py')
            with open(path, 'w') as f:
                f.write(startup_script)
            env['PYTHONSTARTUP'] = path
        self.folder = folder
        self.process = subprocess.Popen([binary or BINARY, *args], cwd=folder, env=env,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    def main_window(self):
        return find_window('Valdane CLI')

    def finish(self):
        out, err = self.process.communicate(timeout=LIMIT)
        return self.process.returncode, out, err

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.communicate()


class SmokeTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix='valdane-smoke-')
        self.programs = []

    def tearDown(self):
        for program in self.programs:
            program.kill()
        shutil.rmtree(self.folder, ignore_errors=True)

    def start(self, *args, **kwargs):
        program = Program(self.folder, *args, **kwargs)
        self.programs.append(program)
        return program

    def assertClosedCleanly(self, program):
        status, out, err = program.finish()
        self.assertEqual(status, 0, err)
        self.assertEqual(out, 'exited mainloop normally\n', err)
        return err

    def test_options(self):
        for args, status, start in (
                (['--version'], 0, 'valdane-cli 3.2.15\n'),
                (['--help'], 0, 'Usage: valdane-cli'),
                (['--no-such-option'], 2, '')):
            done = subprocess.run([BINARY, *args], capture_output=True, text=True, timeout=LIMIT)
            self.assertEqual(done.returncode, status, args)
            self.assertTrue(done.stdout.startswith(start), done.stdout)
        self.assertIn("unknown option '--no-such-option'", done.stderr)

    def test_window_opens_with_its_icon_and_closes_cleanly(self):
        program = self.start()
        window = program.main_window()
        icon = subprocess.run(['xprop', '-id', str(window), '_NET_WM_ICON'], capture_output=True,
                              text=True, timeout=LIMIT).stdout
        self.assertIn('_NET_WM_ICON(CARDINAL)', icon)
        ask_window_to_close(window)
        # The exit line is all the program prints; no toolkit warnings on the terminal.
        self.assertEqual(self.assertClosedCleanly(program), '')

    def test_terminal_stays_clean_under_a_window_manager(self):
        with WindowManager():
            program = self.start()
            window = program.main_window()
            # The Script Output window too is shown, placed and closed under the manager.
            with open(os.path.join(self.folder, 'hello.txt'), 'w') as f:
                f.write('print("hello")\n')
            subprocess.run(['xdotool', 'windowactivate', '--sync', str(window), 'type', '--delay', '20',
                            'it.script("hello.txt")\n'], timeout=LIMIT, check=True)
            find_window('Script Output')
            ask_window_to_close(window)
            self.assertEqual(self.assertClosedCleanly(program), '')

    def test_starts_without_an_icon_file(self):
        copy = os.path.join(self.folder, 'bin', 'valdane-cli')
        os.makedirs(os.path.dirname(copy))
        shutil.copy(BINARY, copy)
        program = self.start(binary=copy)
        window = program.main_window()
        icon = subprocess.run(['xprop', '-id', str(window), '_NET_WM_ICON'], capture_output=True,
                              text=True, timeout=LIMIT).stdout
        self.assertIn('not found', icon)
        ask_window_to_close(window)
        self.assertClosedCleanly(program)

    def test_closing_while_input_waits_ends_the_statement_then_the_program(self):
        program = self.start(startup_script=(
            "open('waiting', 'w').close()\n"
            "try:\n"
            "    input('? ')\n"
            "except KeyboardInterrupt:\n"
            "    open('interrupted', 'w').close()\n"
            "    raise\n"))
        window = program.main_window()
        deadline = time.monotonic() + LIMIT
        while not os.path.exists(os.path.join(self.folder, 'waiting')):
            self.assertLess(time.monotonic(), deadline, 'the start-up script did not run')
            time.sleep(0.05)
        ask_window_to_close(window)
        self.assertClosedCleanly(program)
        self.assertTrue(os.path.exists(os.path.join(self.folder, 'interrupted')))

    def wait_for_file(self, name):
        deadline = time.monotonic() + LIMIT
        while not os.path.exists(os.path.join(self.folder, name)):
            self.assertLess(time.monotonic(), deadline, f'{name} did not appear')
            time.sleep(0.05)

    def test_ctrl_c_in_the_terminal_interrupts_the_statement_and_the_console_goes_on(self):
        program = self.start(startup_script=(
            "import time\n"
            "open('sleeping', 'w').close()\n"
            "try:\n"
            "    time.sleep(60)\n"
            "except KeyboardInterrupt:\n"
            "    open('interrupted', 'w').close()\n"))
        window = program.main_window()
        self.wait_for_file('sleeping')
        program.process.send_signal(signal.SIGINT)
        self.wait_for_file('interrupted')
        # At the prompt, the terminal's Ctrl+C drops the line being typed; the program stays.
        program.process.send_signal(signal.SIGINT)
        time.sleep(0.5)
        self.assertIsNone(program.process.poll())
        ask_window_to_close(window)
        self.assertClosedCleanly(program)

    def test_closing_while_a_script_segment_runs_ends_the_program(self):
        with open(os.path.join(self.folder, 'slow.txt'), 'w') as f:
            f.write('open("started", "w").close(); import time; time.sleep(60)\n')
        program = self.start(startup_script="it.script('slow.txt')\n")
        window = program.main_window()
        deadline = time.monotonic() + LIMIT
        while not os.path.exists(os.path.join(self.folder, 'started')):
            self.assertLess(time.monotonic(), deadline, 'the script segment did not run')
            time.sleep(0.05)
        started = time.monotonic()
        ask_window_to_close(window)
        self.assertClosedCleanly(program)
        # The program leaves a running segment behind after its grace times (0.5 s for the script
        # tick, 0.9 s for the console's statement); the margin is for a loaded machine, and far
        # below the segment's 60 s.
        self.assertLess(time.monotonic() - started, 0.5 + 0.9 + 8, 'the program waited for the segment')

    # A statement that redraws a figure in a loop, as in interactive mode; it says when it runs.
    REDRAW_LOOP = (
        "import math, matplotlib.pyplot as plt\n"
        "plt.ion(); fig, ax = plt.subplots(); line, = ax.plot(range(10))\n"
        "k = 0\n"
        "while True:\n"
        "    k += 1\n"
        "    line.set_ydata([math.sin(k / 5 + i) for i in range(10)])\n"
        "    fig.canvas.draw()\n"
        "    plt.pause(0.001)\n"
        "    if k == 3:\n"
        "        open('looping', 'w').close()\n")
    CLOSES = 50
    CLOSE_LIMIT = 20  # seconds from the close to the program's end; only a guard against a hang

    def test_closes_during_a_redraw_loop_end_the_program_every_time(self):
        # Closing interrupts the statement with an asynchronous KeyboardInterrupt, which lands
        # anywhere in the loop: also where the statement takes the figure's render lock, which
        # the render thread then needs. Every close ends the program, cleanly: nothing is left
        # behind. The closes come at spread moments of the loop.
        spread = random.Random(11)
        ended = 0
        for n in range(self.CLOSES):
            folder = os.path.join(self.folder, str(n))
            os.makedirs(folder)
            program = Program(folder, startup_script=self.REDRAW_LOOP)
            self.programs.append(program)
            window = program.main_window()
            deadline = time.monotonic() + LIMIT
            while not os.path.exists(os.path.join(folder, 'looping')):
                self.assertLess(time.monotonic(), deadline, 'the loop did not start')
                time.sleep(0.02)
            time.sleep(spread.uniform(0, 0.2))
            ask_window_to_close(window)
            try:
                out, err = program.process.communicate(timeout=self.CLOSE_LIMIT)
            except subprocess.TimeoutExpired:
                self.fail(f'close {n + 1} of {self.CLOSES}: the program did not end within '
                          f'{self.CLOSE_LIMIT} s ({ended} ended before)')
            self.assertEqual((program.process.returncode, out, err), (0, 'exited mainloop normally\n', ''),
                             f'close {n + 1} of {self.CLOSES}')
            ended += 1
            shutil.rmtree(folder, ignore_errors=True)
        print(f'\n{ended} closes during a redraw loop, none hung', file=sys.stderr)

    def test_closing_with_a_thread_of_ours_stuck_ends_the_program_and_says_what_it_left(self):
        # The program's end waits for its own threads a bounded time; one that does not end is
        # left to the process's end, and the terminal is told. Each case stops a thread of the
        # program on purpose: the statement ignores the interrupt, or the statement keeps the
        # figure's render lock, which the render thread (or a monitor's live chart) waits for.
        wait_for_frame = (
            "import sys, threading, time\n"
            "def wait_in(thread_name, *functions):\n"
            "    thread = next(t for t in threading.enumerate() if t.name == thread_name)\n"
            "    while True:\n"
            "        frame = sys._current_frames().get(thread.ident)\n"
            "        if frame is not None and frame.f_code.co_name in functions:\n"
            "            return\n"
            "        time.sleep(0.02)\n")
        keep_lock = ("import matplotlib.pyplot as plt\n"
                     "plt.ion(); fig, ax = plt.subplots(); ax.plot([1, 2])\n"
                     "fig.canvas._render_lock.__enter__()\n")
        cases = (
            ('a statement that ignores the interrupt', [],
             "open('ready', 'w').close()\n"
             "while True:\n"
             "    try:\n"
             "        time.sleep(10)\n"
             "    except KeyboardInterrupt:\n"
             "        pass\n",
             ['the statement that ran']),
            ('the render thread waits for the render lock', [],
             keep_lock + "fig.canvas.draw_idle()\n"
             "wait_in('figure render', 'draw', '_resize')\n"
             "open('ready', 'w').close()\n",
             ['the figure render thread']),
            ("a monitor's live chart waits for the render lock", ['--simulate'],
             "import valdane\n"
             "it.connect(1)\n"
             "monitor = valdane.Monitor(it, ['oop'], period=0.05)\n"
             "fig = monitor.plot(interval=0.05)\n"
             "fig.canvas._render_lock.__enter__()\n"
             "wait_in('monitor plot', '_tick')\n"
             "open('ready', 'w').close()\n",
             ["a monitor's live chart thread"]),
        )
        for name, args, script, left in cases:
            with self.subTest(name):
                folder = os.path.join(self.folder, name.replace(' ', '_').replace("'", ''))
                os.makedirs(folder)
                program = Program(folder, args, startup_script='import time\n' + wait_for_frame + script)
                try:
                    window = program.main_window()
                    deadline = time.monotonic() + LIMIT
                    while not os.path.exists(os.path.join(folder, 'ready')):
                        self.assertLess(time.monotonic(), deadline, 'the start-up script did not get ready')
                        time.sleep(0.05)
                    ask_window_to_close(window)
                    status, out, err = program.finish()
                finally:
                    # Gone before the next case looks for its window.
                    program.kill()
                self.assertEqual((status, out), (0, 'exited mainloop normally\n'), err)
                for what in left:
                    self.assertIn('valdane-cli: at exit, left running: ' + what, err)

    def test_simulate_serves_com1_and_exit_closes_the_program(self):
        program = self.start(['--simulate'], startup_script=(
            "result = it.connect(1)\n"
            "with open('result.txt', 'w') as f:\n"
            "    f.write(repr(result))\n"
            "exit()\n"))
        self.assertClosedCleanly(program)
        with open(os.path.join(self.folder, 'result.txt')) as f:
            self.assertEqual(f.read(), "(9600, 'Connected')")

    def test_a_figure_opens_its_window_and_the_program_still_closes_cleanly(self):
        program = self.start(startup_script=(
            "import matplotlib.pyplot as plt\n"
            "plt.plot([1, 2, 3]); plt.show()\n"
            "open('shown', 'w').close()\n"))
        window = program.main_window()
        self.wait_for_file('shown')
        figure = find_window('Figure 1')
        icon = subprocess.run(['xprop', '-id', str(figure), '_NET_WM_ICON'], capture_output=True,
                              text=True, timeout=LIMIT).stdout
        self.assertIn('_NET_WM_ICON(CARDINAL)', icon)
        # The figure's window and its render thread go with the main window.
        ask_window_to_close(window)
        self.assertEqual(self.assertClosedCleanly(program), '')

    def read_window_settings(self):
        path = os.path.join(self.folder, 'config', 'valdane-cli', 'window.ini')
        with open(path) as f:
            return f.read()

    def test_the_front_panel_opens_in_its_own_window_as_remembered_and_is_remembered_again(self):
        os.makedirs(os.path.join(self.folder, 'config', 'valdane-cli'))
        with open(os.path.join(self.folder, 'config', 'valdane-cli', 'window.ini'), 'w') as f:
            f.write('[Panel]\nShown=1\nPlace=window\n')
        with WindowManager():
            program = self.start(['--simulate'], startup_script="it.connect(1)\nopen('connected', 'w').close()\n")
            window = program.main_window()
            self.wait_for_file('connected')
            panel = find_window('Front panel')
            icon = subprocess.run(['xprop', '-id', str(panel), '_NET_WM_ICON'], capture_output=True,
                                  text=True, timeout=LIMIT).stdout
            self.assertIn('_NET_WM_ICON(CARDINAL)', icon)
            # A second of readings on its own thread, then the program closes as always.
            time.sleep(1.5)
            ask_window_to_close(window)
            self.assertEqual(self.assertClosedCleanly(program), '')
        settings = self.read_window_settings()
        self.assertIn('Shown=1', settings)
        self.assertIn('Place=window', settings)
        self.assertIn('[PanelWindow]', settings)

    def test_the_front_panel_opens_from_the_keyboard_beside_the_console_and_its_controls_answer_keys(self):
        with WindowManager():
            program = self.start(['--simulate'], startup_script="it.connect(1)\nopen('connected', 'w').close()\n")
            window = program.main_window()
            self.wait_for_file('connected')
            # Alt+T opens Tools, F its "Front panel".
            subprocess.run(['xdotool', 'windowactivate', '--sync', str(window), 'key', '--delay', '200', 'alt+t', 'f'],
                           timeout=LIMIT, check=True)
            deadline = time.monotonic() + LIMIT
            while True:
                path = os.path.join(self.folder, 'config', 'valdane-cli', 'window.ini')
                if os.path.exists(path) and 'Shown=1' in self.read_window_settings():
                    break
                self.assertLess(time.monotonic(), deadline, 'the panel did not open')
                time.sleep(0.1)
            # Alt+C sets the channel in its box (the module's, once read): the statement runs at
            # the console and goes into the history file.
            history = os.path.join(self.folder, 'config', 'valdane-cli', 'history')
            while True:
                subprocess.run(['xdotool', 'windowactivate', '--sync', str(window), 'key', 'alt+c'],
                               timeout=LIMIT, check=True)
                time.sleep(0.5)
                if os.path.exists(history):
                    with open(history) as f:
                        if 'it.channel(' in f.read():
                            break
                self.assertLess(time.monotonic(), deadline, 'Alt+C ran nothing')
            ask_window_to_close(window)
            self.assertEqual(self.assertClosedCleanly(program), '')
        settings = self.read_window_settings()
        self.assertIn('Shown=1', settings)
        self.assertIn('Place=side', settings)

    def test_the_users_backend_choice_is_kept(self):
        program = self.start(environment={'MPLBACKEND': 'agg'}, startup_script=(
            "import matplotlib.pyplot as plt\n"
            "with open('backend.txt', 'w') as f:\n"
            "    f.write(plt.get_backend())\n"
            "exit()\n"))
        self.assertClosedCleanly(program)
        with open(os.path.join(self.folder, 'backend.txt')) as f:
            self.assertEqual(f.read().lower(), 'agg')

    def test_valdane_run_on_a_display_draws_without_windows(self):
        # A display is there, and the system's matplotlibrc names a GUI toolkit: valdane-run still
        # draws with Agg and show() returns at once.
        with open(os.path.join(self.folder, 'plot.txt'), 'w') as f:
            f.write('import matplotlib.pyplot as plt\nplt.plot([1, 2, 3])\nplt.show()\n'
                    'plt.savefig("plot.png")\nprint(plt.get_backend())\n')
        env = dict(os.environ)
        env.pop('MPLBACKEND', None)
        done = subprocess.run([os.path.join(os.path.dirname(BINARY), 'valdane-run'), '--tick', '0', 'plot.txt'],
                              cwd=self.folder, env=env, capture_output=True, text=True, timeout=LIMIT)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn('agg', done.stdout.lower())
        with open(os.path.join(self.folder, 'plot.png'), 'rb') as f:
            self.assertEqual(f.read(8), b'\x89PNG\r\n\x1a\n')


class LoaderWithout(unittest.TestLoader):
    """Leaves out the tests whose names hold any of the given words."""

    def __init__(self, words):
        super().__init__()
        self.words = words

    def getTestCaseNames(self, testCaseClass):
        return [name for name in super().getTestCaseNames(testCaseClass)
                if not any(word in name for word in self.words)]


if __name__ == '__main__':
    BINARY = os.path.abspath(sys.argv.pop(1))
    left_out = []
    while '--except' in sys.argv:
        at = sys.argv.index('--except')
        left_out.append(sys.argv[at + 1])
        del sys.argv[at:at + 2]
    unittest.main(verbosity=2, testLoader=LoaderWithout(left_out))
