# valdane.Monitor, valdane.sweep and valdane.monitors. The sampling and the sweep's steps run in
# C++ without the GIL (_MonitorCore, _SweepCore); this part gives the table, the live plot, the
# context manager and the registry of running monitors.
import atexit as _atexit
import datetime as _datetime
import numbers as _numbers
import os as _os
import sys as _sys
import threading as _threading
import time as _time

# The monitors that run. A running monitor stays alive here until it is stopped, whether or not
# the user keeps a name for it.
_running = []
_running_lock = _threading.Lock()


def _table(columns, times, cells, statuses):
    """Timestamps and columns: a pandas DataFrame when pandas imports, else a dict of lists. Flag
    and count columns (no unit) hold whole numbers; an empty cell (a failed read) is None/NaN."""
    data = {"time": [_datetime.datetime.fromtimestamp(t).astimezone() for t in times]}
    for (name, unit), values in zip(columns, cells):
        data[name] = values if unit else [None if v is None else int(v) for v in values]
    data["status"] = statuses
    try:
        import pandas
    except ImportError:
        return data
    frame = pandas.DataFrame(data)
    frame.attrs["units"] = {name: unit for name, unit in columns}
    return frame


class Monitor:
    """Monitor(it, quantities, period=1.0, csv=None, overwrite=False, history=100000)

    Samples the named quantities of the module on a thread of its own, every `period` seconds
    (0: back to back), until stop(). `quantities` are names of the quantity table
    (valdane.quantities()), named like the commands they come from: "oop", "ctemp", "lf",
    "currents", ... Values are in engineering units. The last `history` samples stay in memory
    (.data); with `csv` every sample is also written to that file, one row at a time (an existing
    file is kept unless overwrite=True). Use it as a context manager to stop it at the end."""

    HISTORY = 100000

    def __init__(self, it, quantities, period=1.0, csv=None, overwrite=False, history=HISTORY):
        if csv is not None:
            csv = _os.fspath(csv)
        self._core = _MonitorCore(it, quantities, float(period), csv, bool(overwrite), history)
        self.csv = csv
        with _running_lock:
            _running.append(self)

    def stop(self):
        """Stops sampling after the read in progress. The data and the file stay."""
        self._core.stop()
        with _running_lock:
            if self in _running:
                _running.remove(self)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()
        return False

    @property
    def running(self):
        """True while it samples (also while paused by a long operation on the link)."""
        return self._core.state != "stopped"

    @property
    def paused(self):
        return self._core.state == "paused"

    @property
    def status(self):
        """'running', 'paused: the upgrade holds the link', 'stopped', 'stopped: the link was closed', ..."""
        return self._core.status

    @property
    def samples(self):
        """Samples taken since the start (the ring keeps the last `history` of them)."""
        return self._core.samples

    @property
    def exchanges(self):
        """Exchanges the monitor made on the link."""
        return self._core.exchanges

    @property
    def history(self):
        return self._core.history

    @property
    def period(self):
        return self._core.period

    @property
    def quantities(self):
        return list(self._core.quantities)

    @property
    def columns(self):
        """The columns as (name, unit) pairs, in table order (time and status not included)."""
        return list(self._core.columns)

    @property
    def units(self):
        return dict(self._core.columns)

    @property
    def data(self):
        """The samples kept in memory: a pandas DataFrame if pandas imports, else a dict of lists,
        with the columns time, one per quantity column, and status (why a cell is empty)."""
        return _table(self._core.columns, *self._core.rows())

    def plot(self, minutes=10, columns=None, interval=1.0):
        """A live strip chart of the last `minutes`: one axis per unit, updated every `interval`
        seconds while the monitor samples. `columns` picks columns (default: all that have a
        unit). Returns the matplotlib figure."""
        return _live_plot(self, minutes, columns, interval)

    def __repr__(self):
        return (f"<Monitor {', '.join(self.quantities)} every {self.period:g} s: {self.status}, "
                f"{self.samples} samples>")


def monitors():
    """The monitors that are running now."""
    with _running_lock:
        _running[:] = [m for m in _running if m.running]
        return list(_running)


# The threads of live charts: ended and waited for when the program ends, before the interpreter
# does (a daemon thread cut off by the interpreter's end while it draws would take the process
# down with it).
_plot_threads = []


def _stop_all(limit=5.0):
    """Stops the monitors and ends their live charts, waiting for the charts' threads at most
    `limit` seconds in all. Returns the names of the threads that still run."""
    deadline = _time.monotonic() + limit
    for m in monitors():
        try:
            m.stop()
        except Exception:
            pass
    with _running_lock:
        threads, _plot_threads[:] = list(_plot_threads), []
    for plot, thread in threads:
        plot.closed.set()
    for plot, thread in threads:
        thread.join(max(0.0, deadline - _time.monotonic()))
    return [thread.name for plot, thread in threads if thread.is_alive()]


_atexit.register(_stop_all)


class _LivePlot:
    def __init__(self, monitor, figure, lines, axes, window, interval):
        self.monitor, self.figure, self.lines, self.axes = monitor, figure, lines, axes
        self.window, self.interval = window, interval
        self.closed = _threading.Event()

    def update(self):
        core = self.monitor._core
        times, cells, _ = core.rows(self.window)
        names = [name for name, _ in core.columns]
        now = times[-1] if times else _time.time()
        xs = [t - now for t in times]
        for name, line in self.lines.items():
            values = cells[names.index(name)]
            line.set_data(xs, [float("nan") if v is None else v for v in values])
        for ax in self.axes:
            ax.set_xlim(-self.window, 0)
            ax.relim()
            ax.autoscale_view(scalex=False)
        title = f"{', '.join(self.monitor.quantities)}: {self.monitor.status}"
        self.figure.suptitle(title, fontsize="small")

    def _open(self):
        import matplotlib.pyplot as plt
        return plt.fignum_exists(self.figure.number) and not self.closed.is_set()

    def _tick(self):
        # With the console's own backend the render thread draws; the artists change under the
        # canvas's render lock so that no draw sees them half changed.
        canvas = self.figure.canvas
        lock = getattr(canvas, "_render_lock", None)
        if lock is not None:
            with lock:
                self.update()
        else:
            self.update()
        canvas.draw_idle()

    def run_thread(self):
        while self._open():
            running = self.monitor.running
            try:
                self._tick()
            except Exception:
                pass  # a figure being closed may fail one update
            if not running:
                return
            self.closed.wait(self.interval)


def _live_plot(monitor, minutes, columns, interval):
    import matplotlib
    import matplotlib.pyplot as plt
    if not (minutes > 0):
        raise ValueError("minutes must be more than 0.")
    if not (interval > 0):
        raise ValueError("interval must be more than 0 seconds.")
    units = monitor.units
    if columns is None:
        names = [name for name, unit in monitor.columns if unit] or [name for name, _ in monitor.columns]
    else:
        names = [columns] if isinstance(columns, str) else list(columns)
        unknown = [n for n in names if n not in units]
        if unknown:
            raise ValueError(f"No column {unknown[0]!r}; the monitor's columns: {', '.join(units)}.")
    groups = {}
    for name in names:
        groups.setdefault(units[name], []).append(name)
    figure, axes = plt.subplots(len(groups), 1, sharex=True, squeeze=False)
    axes = list(axes[:, 0])
    lines = {}
    for ax, (unit, group) in zip(axes, groups.items()):
        for name in group:
            lines[name], = ax.plot([], [], label=name)
        ax.set_ylabel(unit or "0/1")
        ax.legend(loc="upper left", fontsize="small")
        ax.grid(True)
    axes[-1].set_xlabel("seconds before the last sample")
    plot = _LivePlot(monitor, figure, lines, axes, minutes * 60.0, interval)
    plot.update()
    backend = matplotlib.get_backend()
    threaded = backend.startswith("module://valdane") or backend.lower() in (
        "agg", "pdf", "ps", "svg", "pgf", "cairo", "template")
    if threaded:
        # The console's backend draws on its render thread and a file backend draws on demand: a
        # thread of ours changes the lines and asks for a draw.
        figure._valdane_live = plot
        figure.canvas.mpl_connect("close_event", lambda event: plot.closed.set())
        thread = _threading.Thread(target=plot.run_thread, name="monitor plot", daemon=True)
        with _running_lock:
            _plot_threads[:] = [(p, t) for p, t in _plot_threads if t.is_alive()] + [(plot, thread)]
        thread.start()
    else:
        # A GUI toolkit's backend: its timer runs the update on the toolkit's own thread.
        timer = figure.canvas.new_timer(interval=int(interval * 1000))

        def tick():
            plot._tick()
            if not monitor.running:
                timer.stop()
        timer.add_callback(tick)
        timer.start()
        figure._valdane_live = (plot, timer)
    plt.show(block=False)
    return figure


class _Progress:
    """'Sweep: step N of M, about T s left': one updating line on a terminal's stderr, else a
    line on stdout at most every few seconds."""

    EVERY = 5.0

    def __init__(self, total):
        self.total = total
        self.start = _time.monotonic()
        self.last = None
        try:
            self.tty = _sys.stderr is not None and _sys.stderr.isatty()
        except Exception:
            self.tty = False

    def show(self, done):
        now = _time.monotonic()
        left = (now - self.start) / done * (self.total - done)
        text = f"Sweep: step {done} of {self.total}, about {left:.0f} s left"
        if self.tty:
            _sys.stderr.write("\r" + text + " ")
            _sys.stderr.flush()
            self.last = now
        elif self.last is None or now - self.last >= self.EVERY or done == self.total:
            print(text)
            self.last = now

    def end(self):
        if self.tty and self.last is not None:
            _sys.stderr.write("\n")
            _sys.stderr.flush()


def _steps(setting, values):
    try:
        steps = list(values)
    except TypeError:
        raise TypeError(f"{setting}= takes the values to step through, such as range(1, 97).") from None
    # numpy's numbers count too (np.arange), through the numbers ABCs.
    for v in steps:
        if isinstance(v, bool) or not isinstance(v, _numbers.Real):
            raise TypeError(f"{setting}= values must be numbers, not {type(v).__name__}.")
        if setting == "channel" and not isinstance(v, _numbers.Integral):
            raise TypeError("channel= values must be whole numbers.")
    return [int(v) if isinstance(v, _numbers.Integral) else float(v) for v in steps]


def sweep(it, channel=None, power=None, ftf=None, measure=("oop", "lf"), settle=None, settle_timeout=10.0,
          csv=None, overwrite=False, restore=False):
    """sweep(it, channel=None, power=None, ftf=None, measure=("oop", "lf"), settle=None,
             settle_timeout=10.0, csv=None, overwrite=False, restore=False)

    Steps one setting through its values (channel numbers, power set points in dBm, or fine-tune
    offsets in MHz), waits at each step until the module reports it settled (NOP shows no pending
    operation, at most `settle_timeout` seconds) or `settle` seconds when given, and measures the
    quantities named in `measure`. Returns the table (as Monitor.data); with `csv` the rows also
    go to that file as they are measured. Ctrl+C stops between steps and returns what was
    measured so far. When the CSV file cannot take a row (a full disk), the sweep stops there and
    returns what it measured, with the failure in the last row's status; the file keeps every
    whole row before it. restore=True sets the setting back to its value before the sweep."""
    given = [(name, v) for name, v in (("channel", channel), ("power", power), ("ftf", ftf)) if v is not None]
    if len(given) != 1:
        raise TypeError("sweep() steps one setting: give exactly one of channel=, power= or ftf=.")
    setting, values = given[0]
    steps = _steps(setting, values)
    if csv is not None:
        csv = _os.fspath(csv)
    core = _SweepCore(it, setting, measure, None if settle is None else float(settle), float(settle_timeout),
                      csv, bool(overwrite))
    for value in steps:
        core.check(value)
    original = None
    if restore:
        original = core.current()
        if original is None:
            raise RuntimeError(f"Cannot read the {setting} setting to restore it afterwards; nothing was changed.")
    progress = _Progress(len(steps))
    interrupted = False
    failure = None
    try:
        for done, value in enumerate(steps, 1):
            failure = core.step(value)
            progress.show(done)
            if failure:
                break
    except KeyboardInterrupt:
        interrupted = True
    finally:
        progress.end()
        if restore:
            problem = core.set(original)
            if problem:
                print(f"Sweep: could not restore {setting} {original:g}: {problem}")
    if interrupted:
        print(f"Sweep interrupted after {core.done} of {len(steps)} steps; returning the {core.done} measured.")
    elif failure:
        print(f"Sweep stopped after {core.done} of {len(steps)} steps: {failure}; returning the {core.done} measured.")
    return _table(core.columns, *core.rows())
