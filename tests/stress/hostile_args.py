"""Hostile-argument stress run.

Calls every public method of the command object `it` (connected to a virtual module, and not
connected) and of the register-model classes (Register, BitField, the frames, binaryString) with
random arguments: sizes, signs, NaN and infinities, wrong types, None, surrogate texts, objects whose
__bool__ or __index__ raise, deep nesting, wrong argument counts and keywords. It reports

- crashes (the process died on a signal),
- hangs (a call that outlasts the link's documented time limits),
- exceptions that are not ordinary Python errors (SystemError, MemoryError, IndexError, an internal
  C++ or binding message, ...).

Short seeded run (the test command runs this, with --short-timings):
    PYTHONPATH=build/python /usr/bin/python3 tests/stress/hostile_args.py --build build --calls 3000
Long run (with the program's own link timings):
    PYTHONPATH=build/python /usr/bin/python3 tests/stress/hostile_args.py --build build --calls 100000 --seed 7

The same seed gives the same calls. Exit status 0 when nothing was found.
"""
import argparse
import contextlib
import copy
import decimal
import faulthandler
import fractions
import io
import math
import os
import random
import re
import subprocess
import sys
import tempfile
import threading
import time
import traceback

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from hostile_objects import (FloatSub, HostileError, HugeIndex, IntSub, RaisingBool, RaisingIndex,  # noqa: E402
                             RaisingStr, StrIndex, StrSub, nested, self_referencing)


# The link's short timings of the tests (as tests/python/conftest.py): the virtual module answers at
# once, so a missing reply costs 0.4 s instead of 2 s. The calls made are the same either way.
SHORT_TIMINGS = dict(read_timeout=0.05, bridge_line_timeout=0.3, amplifier_read_timeout=0.2,
                     amplifier_answer_wait=0.1, upgrade_quiet_pause=0.1, upgrade_poll_pause=0.001,
                     upgrade_run_pause=0)

# Calls that may wait for the module: a missing reply costs 8 x 0.25 s, automatic detection makes
# up to ten tries; anything far beyond that is a hang.
CALL_LIMIT = 30.0
DETECTION_LIMIT = 130.0
# Seldom-called methods that wait out the read time-out by design (2 s each).
SLOW = {"flushBuffer": 0.1, "read": 0.1, "reset": 0.15}
# Commands that may change the module's baud rate or its state for good.
RATE_CHANGING = {"ioCap", "baudrate"}

INTERNAL = re.compile(r"Unable to cast|pybind11::|std::|bad_variant|basic_string|vector::|map::at|"
                      r"\bsto(i|l|ul|ll|ull|d)\b|bad_alloc|bad_function|nullptr|Segmentation|internal error")


def build_pools(valdane):
    ints = [0, 1, -1, 2, 3, 7, 15, 16, 48, 255, 256, -32768, -32769, 32767, 65535, 65536, -65536,
            9600, 19200, 38400, 57600, 115200, 57601, 2 ** 31 - 1, 2 ** 31, 2 ** 32 - 1, 2 ** 32, 2 ** 32 + 1,
            2 ** 63 - 1, 2 ** 63, -2 ** 63, -2 ** 63 - 1, 2 ** 64, 2 ** 64 + 1, -2 ** 64 - 1, 2 ** 100, -2 ** 100,
            IntSub(5), True, False]
    floats = [0.0, -0.0, 0.5, 1.5, 5.0, 193.1, 190.9999999, -1.0, 65535.5, 65536.0, 1e300, -1e300, 5e-324,
              math.nan, math.inf, -math.inf, FloatSub(2.5)]
    texts = ["", "0", "1", "7", "COM1", "com1", "COM", "COM7a", " 7", "Port COM12", "abc", "9600", "57600",
             "115200", "READ", "WRITE", "OK", "XE", "AEA", "CP", "VSE", "True", "\ud800", "\udfff", "é", "\0",
             "x" * 5000, "\U0001F600", StrSub("COM1"), "fieldPending"]
    blobs = [b"", b"\0", b"\0" * 4, b"\x71\x30\x00\x05", b"\x00\x00\x00\x00\x00", b"\xff\xfe", b"\xc3\xa9",
             bytearray(b"\x01\x02\x03\x04"), b"COM1", bytes(range(256)), b"\0" * 4096]
    others = [None, None, None, decimal.Decimal(1300), decimal.Decimal("nan"), decimal.Decimal("1.5"),
              fractions.Fraction(7), fractions.Fraction(1, 3), complex(1, 2), object(), [], [1, 2], (1, "a"),
              (), {1: 2}, {1}, memoryview(b"ab"), range(3), len, Ellipsis, NotImplemented, RaisingBool(),
              RaisingIndex(), HugeIndex(), StrIndex(), RaisingStr(), nested(100000), self_referencing(),
              nested(40), valdane.Register(0x30, 5), valdane.BitField("A", 8), valdane.ModuleBoundPacket(),
              valdane.HostBoundPacket(), valdane.ITLA, type]
    try:
        import numpy
        ints += [numpy.int64(5), numpy.uint16(65535), numpy.int8(-1)]
        floats += [numpy.float32(1.5), numpy.float64(193.1)]
        others += [numpy.bool_(True), numpy.array([1, 2])]
    except ImportError:
        pass
    return ints, floats, texts, blobs, others


class Generator:
    def __init__(self, rng, valdane):
        self.rng = rng
        self.ints, self.floats, self.texts, self.blobs, self.others = build_pools(valdane)

    def value(self):
        r = self.rng.random()
        if r < 0.30:
            if self.rng.random() < 0.3:
                bits = self.rng.randint(0, 130)
                return self.rng.choice((1, -1)) * self.rng.getrandbits(bits or 1)
            return self.rng.choice(self.ints)
        if r < 0.45:
            if self.rng.random() < 0.3:
                return self.rng.uniform(-1e6, 1e6)
            return self.rng.choice(self.floats)
        if r < 0.62:
            if self.rng.random() < 0.2:
                return "".join(chr(self.rng.randint(0, 0x10FFFF)) for _ in range(self.rng.randint(0, 12)))
            return self.rng.choice(self.texts)
        if r < 0.75:
            if self.rng.random() < 0.3:
                return self.rng.randbytes(self.rng.randint(0, 64))
            return self.rng.choice(self.blobs)
        return self.rng.choice(self.others)

    def arguments(self, params):
        """Positional and keyword arguments for a callable with these parameter names."""
        shape = self.rng.random()
        if shape < 0.15:
            return (), {}
        if shape < 0.65:
            count = self.rng.randint(0, len(params) + 2)
            return tuple(self.value() for _ in range(count)), {}
        if shape < 0.92 and params:
            names = self.rng.sample(params, self.rng.randint(1, len(params)))
            return (), {name: self.value() for name in names}
        return (self.value(),), {self.rng.choice(["bogus", "value", "port", "self", "timeout"]): self.value()}


def parameter_names(fn):
    import inspect
    try:
        return [p for p in inspect.signature(fn).parameters if p != "self"]
    except (TypeError, ValueError):
        return ["value"]


class Simulator:
    def __init__(self, build):
        self.proc = subprocess.Popen([os.path.join(build, "valdane-sim"), "--baud", "9600"],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.device = self.proc.stdout.readline().strip()
        if not self.device:
            raise RuntimeError("valdane-sim did not start")
        os.environ["VALDANE_COM1"] = self.device

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)


class Findings:
    def __init__(self):
        self.items = []

    def add(self, kind, call, detail):
        self.items.append((kind, call, detail))
        print(f"FOUND {kind}: {call}\n    {detail}", flush=True)


def describe(target, name, args, kwargs):
    def short(v):
        try:
            text = repr(v)
        except Exception:  # noqa: BLE001 - a hostile __repr__
            text = f"<{type(v).__name__}>"
        return text if len(text) <= 60 else text[:57] + "..."
    parts = [short(a) for a in args] + [f"{k}={short(v)}" for k, v in kwargs.items()]
    return f"{target}.{name}({', '.join(parts)})"


def ordinary(error):
    """Whether an exception is an ordinary error of use as the console user would see it."""
    if isinstance(error, HostileError):
        return True
    if isinstance(error, (SystemError, MemoryError, IndexError, OverflowError, AttributeError, RecursionError,
                          AssertionError, NotImplementedError, ZeroDivisionError)):
        return False
    if not isinstance(error, (TypeError, ValueError, LookupError, OSError, RuntimeError)):
        return False
    return not INTERNAL.search(str(error))


class Worker:
    def __init__(self, options):
        sys.path.insert(0, os.path.join(options.build, "python"))
        import valdane
        self.valdane = valdane
        self.options = options
        self.rng = random.Random(options.seed)
        self.gen = Generator(self.rng, valdane)
        self.findings = Findings()
        # The call under way, for the supervisor when this process dies. Rewritten in place for
        # each call: opening the file afresh (truncating it) costs milliseconds on some file systems.
        self.state_fd = os.open(options.state, os.O_WRONLY | os.O_CREAT, 0o600)
        # Other COM numbers name no device, so that no call can reach a real serial port.
        for n in range(0, 65):
            if n != 1:
                os.environ[f"VALDANE_COM{n}"] = f"/nonexistent/valdane-stress-COM{n}"
        self.sim = Simulator(options.build)
        self.it = valdane.ITLA()
        if options.short_timings:
            valdane._link_timings(self.it, **SHORT_TIMINGS)
        self.counts = {"it connected": 0, "it unconnected": 0, "model": 0}
        it_type = type(self.it)
        self.it_methods = sorted(n for n in dir(it_type) if not n.startswith("_") and callable(getattr(it_type, n)))
        self.it_fields = sorted(n for n in dir(self.it) if not n.startswith("_") and n not in self.it_methods)
        self.accessors = sorted({n for a in range(256) for n in dir(valdane.Register(a)) if n.startswith("field")})
        self.accessors += ["fieldNoSuchField", "field", "fieldpending"]

    # --- running one call with a watchdog ---

    def timed(self, label, fn, limit, expected=()):
        result = {}

        def body():
            try:
                with contextlib.redirect_stdout(io.StringIO()):
                    result["value"] = fn()
            except BaseException as e:  # noqa: BLE001 - everything is looked at
                result["error"] = e

        text = label.encode("utf-8", "backslashreplace")
        os.pwrite(self.state_fd, text, 0)
        os.ftruncate(self.state_fd, len(text))
        worker = threading.Thread(target=body, daemon=True)
        worker.start()
        worker.join(limit)
        if worker.is_alive():
            self.findings.add("hang", label, f"still running after {limit:.0f} s")
            faulthandler.dump_traceback(all_threads=True)
            self.report()
            os._exit(3)
        error = result.get("error")
        if error is not None and not isinstance(error, expected) and not ordinary(error):
            detail = "".join(traceback.format_exception_only(type(error), error)).strip()
            self.findings.add("exception", label, detail[:500])
        return result

    def call(self, target_name, obj, name, limit=CALL_LIMIT):
        fn = getattr(obj, name)
        args, kwargs = self.gen.arguments(parameter_names(fn))
        if name == "isLocked":
            timeout = (args[0] if args else kwargs.get("timeout", 25.0))
            if isinstance(timeout, (int, float)) and not isinstance(timeout, bool) and timeout == timeout:
                limit += min(max(float(timeout), 0.0), 1e9)
        if name == "connect":
            limit = DETECTION_LIMIT
        label = describe(target_name, name, args, kwargs)
        return self.timed(label, lambda: fn(*args, **kwargs), limit), args, kwargs

    # --- the command object ---

    def restart_simulator(self):
        self.it.disconnect()
        self.sim.stop()
        self.sim = Simulator(self.options.build)

    def ensure_connected(self, after):
        it = self.it
        if after in RATE_CHANGING:
            self.restart_simulator()
        with contextlib.redirect_stdout(io.StringIO()):
            if it.port != 1 or it.baud != 9600 or it.Calvix:
                it.connect(1, 9600)
            try:
                healthy = it.nop()[0] == "OK"
            except Exception:  # noqa: BLE001 - any failure means: start afresh
                healthy = False
            if not healthy:
                self.restart_simulator()
                assert it.connect(1, 9600) == (9600, "Connected")

    def it_call(self, connected):
        names = self.it_methods + self.it_fields
        weights = [SLOW.get(n, 1.0) * (0.3 if n in self.it_fields else 1.0) for n in names]
        name = self.rng.choices(names, weights)[0]
        key = "it connected" if connected else "it unconnected"
        self.counts[key] += 1
        if name in self.it_fields:
            self.timed(f"it.{name}", lambda: getattr(self.it, name), CALL_LIMIT)
            return
        self.call("it", self.it, name)
        if connected:
            self.ensure_connected(name)
        elif self.it.port != 0 or self.it.baud != 0:
            self.it.disconnect()

    # --- the register model ---

    def model_object(self):
        v = self.valdane
        kind = self.rng.randrange(6)
        if kind == 0:
            return "Register", v.Register(self.rng.choice([0, 0x0D, 0x20, 0x30, 0x33, 12, 255]), self.rng.randint(0, 65535))
        if kind == 1:
            field = v.BitField("X", 8, 0, {0: "OK", 1: "XE"} if self.rng.random() < 0.5 else None)
            field.addChild(v.BitField("HI", 4, 4))
            field.addChild(v.BitField("LO", 4, 0))
            return "BitField", field
        if kind == 2:
            return "ModuleBoundPacket", v.ModuleBoundPacket()
        if kind == 3:
            return "HostBoundPacket", v.HostBoundPacket()
        if kind == 4:
            reg = v.Register(0x0D, self.rng.randint(0, 65535))
            return "Register(IOCAP).fieldCurrentBaudRate()", reg.fieldCurrentBaudRate()
        return "valdane", v

    def model_call(self):
        self.counts["model"] += 1
        target, obj = self.model_object()
        if target == "valdane":
            name = self.rng.choice(["Register", "BitField", "binaryString", "ModuleBoundPacket", "HostBoundPacket"])
            self.call("valdane", obj, name)
            return
        names = [n for n in dir(obj) if not n.startswith("_") and callable(getattr(obj, n, None))]
        names += [n for n in ("__str__", "__repr__", "__len__", "__getitem__", "__setitem__") if hasattr(obj, n)]
        names += ["__copy__", "__deepcopy__"]
        if target == "Register":
            names += self.rng.sample(self.accessors, 3)
        name = self.rng.choice(names)
        if name in ("__copy__", "__deepcopy__"):
            self.timed(f"copy({target})", lambda: copy.deepcopy(obj), CALL_LIMIT)
            return
        if not hasattr(obj, name):
            # An accessor name that the register does not answer to.
            self.timed(f"{target}.{name}", lambda: getattr(obj, name), CALL_LIMIT, expected=AttributeError)
            return
        result, _, _ = self.call(target, obj, name)
        value = result.get("value")
        if value is not None and name.startswith("field"):
            # A field object handed out by an accessor: use it too.
            inner = self.rng.choice(["value", "name", "cipher", "toString", "fromString", "__repr__", "addChild"])
            if hasattr(value, inner):
                self.call(f"{target}.{name}()", value, inner)

    # --- the run ---

    def run(self):
        start = time.monotonic()
        connected = False
        block = 0
        for i in range(self.options.calls):
            if i % 100 == 0:
                block += 1
                connected = block % 2 == 0
                with contextlib.redirect_stdout(io.StringIO()):
                    if connected:
                        self.ensure_connected(None)
                    else:
                        self.it.disconnect()
            if self.rng.random() < 0.35:
                self.model_call()
            else:
                self.it_call(connected)
            if self.options.max_seconds and time.monotonic() - start > self.options.max_seconds:
                print(f"stopping after {self.options.max_seconds} s", flush=True)
                break
        elapsed = time.monotonic() - start
        self.it.disconnect()
        self.sim.stop()
        total = sum(self.counts.values())
        print(f"hostile_args: seed {self.options.seed}, {total} calls in {elapsed:.1f} s "
              f"({', '.join(f'{v} {k}' for k, v in self.counts.items())})", flush=True)
        self.report()
        return 1 if self.findings.items else 0

    def report(self):
        kinds = [k for k, _, _ in self.findings.items]
        print(f"hostile_args: {kinds.count('crash')} crashes, {kinds.count('hang')} hangs, "
              f"{kinds.count('exception')} unexpected exceptions", flush=True)


def supervise(options):
    """Runs the calls in a child process, so that a crash is reported with the call that caused it."""
    with tempfile.TemporaryDirectory() as tmp:
        state = os.path.join(tmp, "call")
        cmd = [sys.executable, os.path.abspath(__file__), "--worker", "--state", state, "--build", options.build,
               "--calls", str(options.calls), "--seed", str(options.seed), "--max-seconds", str(options.max_seconds)]
        if options.short_timings:
            cmd.append("--short-timings")
        proc = subprocess.run(cmd, check=False)
        if proc.returncode < 0:
            last = open(state).read() if os.path.exists(state) else "(before the first call)"
            print(f"FOUND crash: {last}\n    the process died on signal {-proc.returncode}", flush=True)
            print("hostile_args: 1 crashes", flush=True)
            return 1
        return proc.returncode


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(os.path.dirname(__file__), "..", "..", "build"))
    parser.add_argument("--calls", type=int, default=3000)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--max-seconds", type=float, default=0.0, help="stop early after this long (0: never)")
    parser.add_argument("--short-timings", action="store_true",
                        help="the link's short test timings instead of the program's own")
    parser.add_argument("--worker", action="store_true", help=argparse.SUPPRESS)
    parser.add_argument("--state", help=argparse.SUPPRESS)
    options = parser.parse_args()
    options.build = os.path.abspath(options.build)
    if options.worker:
        faulthandler.enable()
        sys.setrecursionlimit(10000)
        return Worker(options).run()
    return supervise(options)


if __name__ == "__main__":
    sys.exit(main())
