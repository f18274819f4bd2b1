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
    """Timestamps and columns: a pandas DataFrame when pandas imports, else a Table. Flag and count
    columns (no unit) hold whole numbers; an empty cell (a failed read) is None/NaN. The units
    are in .attrs["units"] of either."""
    data = {"time": [_datetime.datetime.fromtimestamp(t).astimezone() for t in times]}
    for (name, unit), values in zip(columns, cells):
        data[name] = values if unit else [None if v is None else int(v) for v in values]
    data["status"] = statuses
    units = {name: unit for name, unit in columns}
    try:
        import pandas
    except ImportError:
        return Table(data, units)
    frame = pandas.DataFrame(data)
    frame.attrs["units"] = units
    return frame


class Table:
    """The table of Monitor.data and sweep() when pandas cannot be imported (with pandas they are
    pandas DataFrames). As with a DataFrame, len(t) counts the rows, t["oop"] is a column (a list),
    t.columns names the columns, iterating goes over their names, t.shape is (rows, columns) and
    t.attrs["units"] holds the units; t.to_dict("list") gives {name: list}. Its repr shows the
    first and the last rows."""

    SHOWN = 5  # rows shown at each end by repr

    def __init__(self, data, units=None):
        self._data = {name: list(values) for name, values in data.items()}
        self.attrs = {"units": dict(units or {})}

    @property
    def columns(self):
        return list(self._data)

    @property
    def shape(self):
        return (len(self), len(self._data))

    def __len__(self):
        return len(next(iter(self._data.values()), []))

    def __getitem__(self, name):
        try:
            return self._data[name]
        except (KeyError, TypeError):
            raise KeyError(f"No column {name!r}; the columns: {', '.join(self._data)}.") from None

    def __contains__(self, name):
        return name in self._data

    def __iter__(self):
        return iter(self._data)

    def keys(self):
        return self._data.keys()

    def to_dict(self, orient="list"):
        if orient != "list":
            raise ValueError('Without pandas a table converts only with to_dict("list").')
        return {name: list(values) for name, values in self._data.items()}

    @staticmethod
    def _cell(value):
        if value is None or (isinstance(value, float) and value != value):
            return "NaN"
        if isinstance(value, _datetime.datetime):
            return value.isoformat(sep=" ", timespec="milliseconds")
        return str(value)

    def __repr__(self):
        n = len(self)
        shown = list(range(n)) if n <= 2 * self.SHOWN else [*range(self.SHOWN), None, *range(n - self.SHOWN, n)]
        names = self.columns
        if len(names) > 8:
            names = names[:6] + [None] + names[-2:]
        columns = [[""] + ["..." if i is None else str(i) for i in shown]]
        for name in names:
            if name is None:
                columns.append(["..."] * (len(shown) + 1))
                continue
            cells = self._data[name]
            columns.append([name] + ["..." if i is None else self._cell(cells[i]) for i in shown])
        widths = [max(len(text) for text in column) for column in columns]
        lines = ["  ".join(column[r].rjust(w) for column, w in zip(columns, widths)).rstrip()
                 for r in range(len(shown) + 1)]
        return "\n".join(lines + [f"[{n} rows x {len(self._data)} columns]"])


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
        """The samples kept in memory: a pandas DataFrame (a valdane.Table if pandas cannot be
        imported), with the columns time, one per quantity column, and status (why a cell is
        empty). Values are at the module's resolution (frequency to 1 MHz, dBm and °C to 0.01)."""
        return _table(self._core.columns, *self._core.rows())

    def plot(self, minutes=10, columns=None, interval=1.0):
        """A live strip chart of the last `minutes` (from the first sample on until that much
        has been sampled), updated every `interval` seconds while the monitor samples: one axis
        per unit, one per count (channel) and one per status register with a 0/1 row for each
        flag. `columns` picks columns (default: all). Returns the matplotlib figure."""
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
    """A live strip chart of a monitor. Each update takes only the window shown from the monitor's
    ring (read from its newest end, without the GIL) and at most two points per pixel of width."""

    FLAG_HEIGHT = 0.7  # a set flag rises this far in its row of the flags' axis

    def __init__(self, monitor, figure, lines, value_axes, interval, window):
        # lines: (line, column index, row of a flag or None); value_axes: (axis, its lines,
        # the resolution of its values, whether they are counts)
        self.monitor, self.figure, self.lines, self.value_axes = monitor, figure, lines, value_axes
        self.interval, self.window = interval, window
        self.columns = [column for _, column, _ in lines]
        self.closed = _threading.Event()

    def fetch(self):
        pixels = self.figure.axes[0].get_window_extent().width
        points = 2 * max(100, int(pixels)) if pixels == pixels else 2000
        return self.monitor._core.chart(self.window, self.columns, points)

    def apply(self, window):
        import numpy as np
        times, values, _ = window
        now = times[-1] if times else _time.time()
        xs = np.asarray(times, dtype=float) - now
        for (line, _, row), ys in zip(self.lines, values):
            ys = np.asarray(ys, dtype=float)
            line.set_data(xs, ys if row is None else row + self.FLAG_HEIGHT * ys)
        # From the first sample on until the window is full, then the last `minutes`.
        span = min(self.window, max(-xs[0] if len(xs) else 0.0, 1.0))
        self.figure.axes[0].set_xlim(-span, 0)
        for ax, lines, resolution, count in self.value_axes:
            ax.relim()
            ax.autoscale_view(scalex=False)
            ys = np.concatenate([line.get_ydata() for line in lines]) if lines else np.array([])
            ys = ys[np.isfinite(ys)]
            if not len(ys):
                continue
            low, high = ys.min(), ys.max()
            if count and high - low < 2:
                ax.set_ylim(low - 1, high + 1)  # a steady channel number: one step either side
            elif high - low < 10 * resolution:
                # A steady value keeps an axis of a few steps of the module's resolution: the
                # ticks never need more decimals than the module has.
                middle = (high + low) / 2
                ax.set_ylim(middle - 6 * resolution, middle + 6 * resolution)
        title = f"{', '.join(self.monitor.quantities)}: {self.monitor.status}"
        self.figure.suptitle(title, fontsize="small")

    def update(self):
        self.apply(self.fetch())

    def _open(self):
        import matplotlib.pyplot as plt
        return plt.fignum_exists(self.figure.number) and not self.closed.is_set()

    def _tick(self):
        # With the console's own backend the render thread draws; the artists change under the
        # canvas's render lock so that no draw sees them half changed. The samples are fetched
        # before, so that a draw never waits for them.
        window = self.fetch()
        canvas = self.figure.canvas
        lock = getattr(canvas, "_render_lock", None)
        if lock is not None:
            with lock:
                self.apply(window)
        else:
            self.apply(window)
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


def _plot_groups(layout, names):
    """The axes of a chart, in column order: one per unit for measured values, one per status
    register (a row for each of its flags), one per count (channel). Each is (kind, label,
    names, decimals)."""
    info = {name: (unit, decimals, flag, quantity) for name, unit, decimals, flag, quantity in layout}
    groups = {}
    for name in names:
        unit, decimals, flag, quantity = info[name]
        key = ("flags", quantity) if flag else ("values", unit) if unit else ("count", name)
        kind, label = key
        group = groups.setdefault(key, [kind, label, [], decimals])
        group[2].append(name)
        group[3] = max(group[3], decimals)
    return [tuple(g) for g in groups.values()]


def _chart_layout():
    """matplotlib's constrained layout, laid out again only when the figure's size, its title or
    the longest tick label of an axis changed: laying a figure out costs as much as the rest of
    its draw, and a live chart is drawn every second."""
    try:
        from matplotlib.layout_engine import ConstrainedLayoutEngine
    except ImportError:  # a matplotlib before 3.6 lays out every draw
        return "constrained"

    def longest_label(ax):
        ticks = ax.yaxis.get_major_locator()()
        return max((len(text) for text in ax.yaxis.get_major_formatter().format_ticks(ticks)), default=0)

    class Layout(ConstrainedLayoutEngine):
        laid_out = None

        def execute(self, fig):
            title = getattr(fig, "_suptitle", None)
            title = title.get_text() if title is not None else ""
            key = (tuple(fig.bbox.size), title, *(longest_label(ax) for ax in fig.axes))
            if key != self.laid_out:
                self.laid_out = key
                return super().execute(fig)

    return Layout()


def _live_plot(monitor, minutes, columns, interval):
    import matplotlib
    import matplotlib.pyplot as plt
    from matplotlib.ticker import MaxNLocator, ScalarFormatter
    if not (minutes > 0):
        raise ValueError("minutes must be more than 0.")
    if not (interval > 0):
        raise ValueError("interval must be more than 0 seconds.")
    layout = monitor._core.layout
    index = {name: i for i, (name, *_) in enumerate(layout)}
    if columns is None:
        names = list(index)
    else:
        names = [columns] if isinstance(columns, str) else list(columns)
        unknown = [n for n in names if n not in index]
        if unknown:
            raise ValueError(f"No column {unknown[0]!r}; the monitor's columns: {', '.join(index)}.")
    groups = _plot_groups(layout, names)
    # A register's flags take a row each: their axis grows with them.
    ratios = [max(1.0, len(group) / 6) if kind == "flags" else 1.0 for kind, _, group, _ in groups]
    height = min(9.6, max(4.8, 1.2 + 1.3 * sum(ratios)))
    figure, axes = plt.subplots(len(groups), 1, sharex=True, squeeze=False, layout=_chart_layout(),
                                figsize=(6.4, height), gridspec_kw={"height_ratios": ratios})
    axes = list(axes[:, 0])
    lines, value_axes = [], []
    for ax, (kind, label, group, decimals) in zip(axes, groups):
        ax.grid(True, axis="x" if kind == "flags" else "both")
        if kind == "flags":
            # Flags as 0/1 steps, one row each, named on the axis, the first at the top.
            rows = len(group)
            for k, name in enumerate(group):
                row = rows - 1 - k
                line, = ax.plot([], [], drawstyle="steps-post", linewidth=1)
                lines.append((line, index[name], row))
            # Each name at its flag's 0 level, in its line's colour.
            ax.set_yticks([rows - 1 - k for k in range(rows)],
                          [name[len(label) + 1:] if name.startswith(label + "_") else name for name in group],
                          fontsize="x-small")
            for text, (line, _, _) in zip(ax.get_yticklabels(), lines[-rows:]):
                text.set_color(line.get_color())
            ax.set_ylim(-0.4, rows - 1 + _LivePlot.FLAG_HEIGHT + 0.3)
            ax.set_ylabel(label)
            continue
        own = []
        for name in group:
            line, = ax.plot([], [], label=name, drawstyle="steps-post" if kind == "count" else "default")
            lines.append((line, index[name], None))
            own.append(line)
        # Plain numbers with the decimals that change: no offset ("1e-6+1.9155e2"), no exponent.
        formatter = ScalarFormatter(useOffset=False)
        formatter.set_scientific(False)
        ax.yaxis.set_major_formatter(formatter)
        # Steps of 1, 2 or 5 in a decade: a tick has no more decimals than its step.
        ax.yaxis.set_major_locator(MaxNLocator(steps=[1, 2, 5, 10], integer=kind == "count"))
        if kind != "count":
            ax.legend(loc="upper left", fontsize="small")
        ax.set_ylabel(label)
        value_axes.append((ax, own, 10.0 ** -decimals, kind == "count"))
    axes[-1].set_xlabel("seconds before the last sample")
    plot = _LivePlot(monitor, figure, lines, value_axes, interval, minutes * 60.0)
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
