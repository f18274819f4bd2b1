# The console's matplotlib backend (module://valdane_plot_backend). A figure is rendered by Agg
# on a Python thread and its pixels are handed to a window of the program, which only shows them:
#
# - draw() renders on the calling thread (the interpreter thread when a statement draws);
# - draw_idle() asks the render thread, which renders the latest state once, however often it
#   was asked meanwhile, so that a loop in interactive mode updates the window while it runs;
# - the window's resizes, mouse, keys and toolbar come to the render thread as matplotlib events;
#   NavigationToolbar2 does the navigation.
#
# Without the console's windows (valdane-run, a plain python3) figures behave as with Agg: they
# render and save, and show() returns.
#
# The console interrupts a statement with an asynchronous KeyboardInterrupt, which may come
# between any two Python instructions of the statement's thread, also inside this module. So
# nothing that another thread waits for is a lock taken by Python code: the render lock is taken
# only with `with` on a C++ lock (valdane_figures.RenderLock), as Agg's draw takes its font
# cache's lock (`with RendererAgg.lock`, a lock of C), and the flags that the render thread and
# the statement pass each other are plain attributes, not threading.Event (whose set() and
# clear() take a lock in Python code).
import os
import threading
import time

import matplotlib
from matplotlib import _pylab_helpers
from matplotlib.backend_bases import (
    _Backend, FigureManagerBase, KeyEvent, LocationEvent, MouseEvent, NavigationToolbar2,
    ResizeEvent)
from matplotlib.backends.backend_agg import FigureCanvasAgg

import valdane_figures as _windows

# The figures that have a window, by window number (for the render thread's input).
_managers = {}
_render_thread = None
_render_thread_lock = threading.Lock()
# How often the render thread looks whether the program is ending while no input comes.
_IDLE_CHECK = 0.25
# The step in which waits of the interpreter thread look for KeyboardInterrupt.
_STEP = 0.02


class FigureCanvasValdane(FigureCanvasAgg):
    required_interactive_framework = None

    def __init__(self, figure=None):
        super().__init__(figure)
        # One render at a time: the interpreter thread and the render thread may both draw.
        self._render_lock = _windows.RenderLock()
        self._dirty = False
        self._drawn = False
        self._window = 0
        self._loop_stopped = False
        self._drawing = None  # the thread that draws the figure now

    def draw(self):
        self._dirty = False
        with self._render_lock:
            outer, self._drawing = self._drawing, threading.get_ident()
            try:
                super().draw()
            finally:
                self._drawing = outer
            self._drawn = True
            if self._window:
                _windows.present(self._window, self.renderer.buffer_rgba())

    def draw_idle(self, *args, **kwargs):
        if not self._window:
            return
        # matplotlib marks the axes stale while it lays them out in a draw, which in interactive
        # mode asks for a draw again: what the drawing thread changes meanwhile is in this draw
        # already, and asking again would redraw the figure without end.
        if self._drawing == threading.get_ident():
            return
        if not self._dirty:
            self._dirty = True
            _windows.request_draw(self._window)

    def _draw_pending(self):
        if self._dirty or not self._drawn:
            self.draw()

    def set_cursor(self, cursor):
        if self._window:
            _windows.cursor(self._window, getattr(cursor, "name", str(cursor)))

    def start_event_loop(self, timeout=0):
        # plt.pause(), waitforbuttonpress(), ginput(): the window updates now; events are handled
        # by the render thread meanwhile. Waits in steps so that Ctrl+C ends them.
        self._draw_pending()
        self._loop_stopped = False
        deadline = time.monotonic() + timeout if timeout > 0 else None
        while not self._loop_stopped:
            remaining = _STEP if deadline is None else min(_STEP, deadline - time.monotonic())
            if remaining <= 0:
                break
            time.sleep(remaining)

    def stop_event_loop(self):
        self._loop_stopped = True

    def flush_events(self):
        self._draw_pending()


class NavigationToolbarValdane(NavigationToolbar2):
    """The window's toolbar: the buttons are in the window, the navigation is matplotlib's."""

    def _window(self):
        return self.canvas._window

    def set_message(self, s):
        if self._window():
            _windows.message(self._window(), str(s))

    def draw_rubberband(self, event, x0, y0, x1, y1):
        if self._window():
            height = self.canvas.figure.bbox.height
            _windows.rubberband(self._window(), (x0, height - y0, x1, height - y1))

    def remove_rubberband(self):
        if self._window():
            _windows.rubberband(self._window())

    def _report(self):
        if self._window():
            stack = self._nav_stack
            back = stack._pos > 0
            forward = stack._pos < len(stack._elements) - 1
            _windows.navigation(self._window(), self.mode.name if self.mode else "", back, forward)

    def set_history_buttons(self):
        self._report()

    def pan(self, *args):
        super().pan(*args)
        self._report()

    def zoom(self, *args):
        super().zoom(*args)
        self._report()

    def save_figure(self, *args):
        if self._window():
            _windows.ask_save(self._window(), self.canvas.get_default_filename())


class FigureManagerValdane(FigureManagerBase):
    _toolbar2_class = NavigationToolbarValdane

    def __init__(self, canvas, num):
        self._window = 0
        if _windows.attached():
            width, height = canvas.get_width_height(physical=True)
            images = os.path.join(matplotlib.get_data_path(), "images")
            self._window = _windows.open(f"Figure {num}", int(width), int(height), images)
        canvas._window = self._window
        super().__init__(canvas, num)
        if self._window:
            _managers[self._window] = self
            _start_render_thread()
            if matplotlib.is_interactive():
                self.show()

    def show(self):
        if not self._window:
            return  # no windows: as with Agg, there is nothing to show
        self.canvas._draw_pending()
        _windows.show(self._window)

    def destroy(self, *args):
        window, self._window = self._window, 0
        self.canvas._window = 0
        if window:
            _managers.pop(window, None)
            _windows.close(window)

    def set_window_title(self, title):
        self._title = title
        if self._window:
            _windows.title(self._window, title)

    def get_window_title(self):
        return getattr(self, "_title", "")

    def resize(self, w, h):
        if self._window:
            _windows.resize(self._window, int(w), int(h))


FigureCanvasValdane.manager_class = FigureManagerValdane


def _start_render_thread():
    global _render_thread, _stopping
    with _render_thread_lock:
        if _render_thread is not None and _render_thread.is_alive():
            return
        _stopping = False
        # Not a daemon: it ends when the windows go (or Python ends), and Python's end waits for
        # that instead of stopping it part-way through a render. Said outright: a thread takes
        # the daemon flag of the thread that starts it, and the console's statements run on a
        # thread that Python counts as a daemon.
        _render_thread = threading.Thread(target=_render_loop, name="figure render", daemon=False)
        _render_thread.start()


# Set when the program or Python ends: the render thread leaves at its next look.
_stopping = False


def _stop():
    global _stopping
    _stopping = True


try:
    threading._register_atexit(_stop)
except Exception:
    pass


def _end(limit):
    """The program's end, before Python's: asks the render thread to leave and waits for it at
    most `limit` seconds. False when it still runs (a render that does not end, or a wait for
    a lock that a thread left running holds)."""
    _stop()
    thread = _render_thread
    if thread is None or not thread.is_alive():
        return True
    thread.join(max(0.0, limit))
    return not thread.is_alive()


def _render_loop():
    while not _stopping:
        item = _windows.next_input(_IDLE_CHECK)
        if item is None:
            continue
        if item[0] == "closed":
            return
        kind, window, x, y, button, step, dblclick, ratio, text = item
        manager = _managers.get(window)
        if manager is None:
            continue
        try:
            _handle(manager, kind, x, y, button, step, dblclick, ratio, text)
        except Exception as error:
            # A figure changed by the interpreter thread while it rendered may fail to draw once;
            # the next change draws it again. Nothing is printed into the console for this.
            if manager._window:
                _windows.message(manager._window, f"Figure not drawn: {type(error).__name__}: {error}")


def _handle(manager, kind, x, y, button, step, dblclick, ratio, text):
    canvas = manager.canvas
    if kind == "draw":
        if canvas._dirty:
            canvas.draw()
        return
    if kind == "close":
        _pylab_helpers.Gcf.destroy(manager)
        return
    if kind == "resize":
        _resize(canvas, int(x), int(y), ratio)
        return
    if kind == "tool":
        if manager.toolbar is not None and text in ("home", "back", "forward", "pan", "zoom"):
            getattr(manager.toolbar, text)()
        return
    if kind == "save":
        try:
            canvas.figure.savefig(text)
        except Exception as error:
            _windows.message(manager._window, f"Could not save {text}: {error}")
        else:
            _windows.message(manager._window, f"Saved {text}")
        return
    # Pointer and keys: x, y come in pixels from the top left; matplotlib counts from the bottom.
    height = canvas.figure.bbox.height
    my = height - y
    modifiers = text or None
    if kind == "motion":
        MouseEvent("motion_notify_event", canvas, x, my, key=modifiers)._process()
    elif kind == "press":
        MouseEvent("button_press_event", canvas, x, my, button, key=modifiers, dblclick=dblclick)._process()
    elif kind == "release":
        MouseEvent("button_release_event", canvas, x, my, button, key=modifiers)._process()
    elif kind == "scroll":
        MouseEvent("scroll_event", canvas, x, my, "up" if step > 0 else "down", key=modifiers,
                   step=step)._process()
    elif kind == "leave":
        LocationEvent("figure_leave_event", canvas, x, my)._process()
        if manager.toolbar is not None:
            manager.toolbar.set_message("")
    elif kind == "key_press":
        KeyEvent("key_press_event", canvas, text, x, my)._process()
    elif kind == "key_release":
        KeyEvent("key_release_event", canvas, text, x, my)._process()
    if canvas._dirty:
        canvas.draw()


def _resize(canvas, width, height, ratio):
    if width <= 0 or height <= 0:
        return
    with canvas._render_lock:
        if ratio > 0 and ratio != canvas.device_pixel_ratio:
            canvas._set_device_pixel_ratio(ratio)
        if (width, height) != canvas.get_width_height(physical=True):
            figure = canvas.figure
            figure.set_size_inches(width / figure.dpi, height / figure.dpi, forward=False)
            ResizeEvent("resize_event", canvas)._process()
            canvas.draw()
        else:
            canvas._draw_pending()


@_Backend.export
class _BackendValdane(_Backend):
    FigureCanvas = FigureCanvasValdane
    FigureManager = FigureManagerValdane
    # No mainloop: show() never blocks; the windows stay live while the console runs.
