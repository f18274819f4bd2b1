"""One serial line of the server and the command object on it, shared by every device whose Port
names that line (the units behind one chassis controller).

Every exchange of a line runs on the line's own worker thread, one job at a time: a job sets the
unit address of its device (chassis, slot, device) and then makes its calls, so no exchange of
another device falls between the address and the call. A caller waits for its job at most for
its deadline; a job whose caller has given up before it started is dropped unrun (so a write that
a client saw fail is never made later), and a job that has started runs to its end (a compound
write such as a channel is never left half made)."""
import os
import queue
import threading

import valdane

# The COM numbers that the server gives to ports named by a device path or a network address:
# the link names ports by COM number and reads the device of COM<n> from VALDANE_COM<n>.
_FIRST_PRIVATE_COM = 9001


class NoAnswer(Exception):
    """The module or the chassis controller did not answer."""


class PortLost(Exception):
    """The port could not be opened, or went away under the link."""


class Refused(Exception):
    """The module answered with a status other than OK (XE, CP, a checksum error, ...)."""


class TimedOut(Exception):
    """A job did not end within its caller's deadline."""


def port_number(port):
    """The COM number of a Port property: "3", "COM3" and 3 are COM3 (VALDANE_COM3 or
    /dev/ttyS2); a device path or a network address (socket://, rfc2217://) gets a COM number
    of its own, mapped through VALDANE_COM<n> in this process."""
    text = str(port).strip()
    if not text:
        raise ValueError("the device property Port is empty: give a COM number, a device path or "
                         "a network address (socket://HOST:PORT, rfc2217://HOST:PORT)")
    digits = text[3:] if text.upper().startswith("COM") else text
    if digits.isdigit() and int(digits) > 0:
        return int(digits)
    with _numbers_lock:
        number = _private_numbers.get(text)
        if number is None:
            number = _FIRST_PRIVATE_COM + len(_private_numbers)
            _private_numbers[text] = number
            os.environ["VALDANE_COM%d" % number] = text
    return number


_numbers_lock = threading.Lock()
_private_numbers = {}


class _Job:
    __slots__ = ("unit", "work", "opens", "done", "result", "error", "state", "lock")

    def __init__(self, unit, work, opens=True):
        self.unit, self.work, self.opens = unit, work, opens
        self.done = threading.Event()
        self.result = self.error = None
        self.state = "queued"  # queued -> running -> ended, or queued -> abandoned
        self.lock = threading.Lock()


class Line:
    """A port and its command object. `bridged` lines talk to a chassis controller at 115200
    baud; the others to one module directly, at `baud` (0: found by trying the rates)."""

    def __init__(self, port, bridged, baud):
        self.port = str(port)
        self.number = port_number(port)
        self.bridged = bridged
        self.baud = baud
        self.it = valdane.ITLA()
        self.connected = False
        self.users = 0
        self._jobs = queue.Queue()
        self._worker = threading.Thread(target=self._serve, name="valdane-tango line %s" % self.port,
                                        daemon=True)
        self._worker.start()

    # --- called by the devices ------------------------------------------------------------------

    def run(self, unit, work, deadline):
        """Runs work(it) on the line for the unit (a (chassis, slot, device) triple or None) and
        returns its result; waits at most `deadline` seconds."""
        job = _Job(unit, work)
        self._jobs.put(job)
        if job.done.wait(deadline):
            if job.error is not None:
                raise job.error
            return job.result
        with job.lock:
            if job.state == "queued":
                job.state = "abandoned"
        raise TimedOut("no answer within %.1f s (the line %s is busy with an earlier exchange "
                       "or the module is slow to answer)" % (deadline, self.port))

    def reconnect(self):
        """Closes the port; the next job opens it again (the standard Init command)."""
        def close(it):
            self._close()
        self._jobs.put(_Job(None, close, opens=False))

    def stop(self):
        self._jobs.put(None)

    def describe(self):
        return valdane._link_status(self.it)

    # --- the worker -----------------------------------------------------------------------------

    def _serve(self):
        while True:
            job = self._jobs.get()
            if job is None:
                self._close()
                return
            with job.lock:
                if job.state == "abandoned":
                    continue
                job.state = "running"
            try:
                job.result = self._run(job)
            except BaseException as error:  # noqa: BLE001 - handed to the caller
                job.error = error
            job.state = "ended"
            job.done.set()

    def _run(self, job):
        if not job.opens:
            return job.work(self.it)
        if not self.connected:
            self._open(job.unit)
        if self.bridged and job.unit is not None:
            chassis, slot, device = job.unit
            self.it.chassis, self.it.slot, self.it.device = chassis, slot, device
        try:
            return job.work(self.it)
        except OSError as error:
            self._close()
            raise PortLost("the port %s went away: %s" % (self.port, error)) from None
        except RuntimeError as error:
            # The chassis controller's "No reply line ..." and the link's own errors.
            raise NoAnswer(str(error)) from None

    def _open(self, unit):
        try:
            if self.bridged:
                chassis, slot, device = unit
                baud, text = self.it.connectOrlo(self.number, chassis, slot, device)
            else:
                baud, text = self.it.connect(self.number, self.baud or None)
        except OSError as error:
            raise PortLost("cannot open %s: %s" % (self.port, error)) from None
        if not baud:
            raise PortLost("cannot open %s: %s" % (self.port, text))
        self.connected = True

    def _close(self):
        if self.connected:
            self.connected = False
            try:
                self.it.disconnect()
            except (OSError, RuntimeError):
                pass


_lines_lock = threading.Lock()
_lines = {}


def line_for(port, bridged, baud):
    """The shared line of a Port property; the first device to name it decides its kind."""
    key = port_number(port)
    with _lines_lock:
        line = _lines.get(key)
        if line is None:
            line = _lines[key] = Line(port, bridged, baud)
        elif line.bridged != bridged:
            raise ValueError("the port %s is already used %s by another device of this server" %
                             (port, "through a chassis controller" if line.bridged else "directly"))
        line.users += 1
        return line


def release(line):
    with _lines_lock:
        line.users -= 1
        if line.users == 0:
            _lines.pop(line.number, None)
            line.stop()


def check(it, status, what):
    """Raises for a read or write whose status is not OK: NoAnswer when the line got no reply,
    PortLost when the connection went away, Refused for the module's own answer."""
    if status in ("OK", "AEA"):
        return
    link = valdane._link_status(it)
    if link.endswith("no reply") or status == "No response":
        raise NoAnswer("no reply from the module to %s" % what)
    if link.endswith("connection lost"):
        raise PortLost("the connection went away during %s" % what)
    raise Refused("%s: the module answered %s" % (what, status))
