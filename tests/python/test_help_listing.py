"""it.help() as a console user sees it, and the help line that Python's own help and the
console's call tips show for each command."""
import importlib
import inspect
import os
import pydoc
import re
import subprocess
import sys

import pytest

from valdane import ITLA

SWITCHES = ("ICR", "legacy", "AnalogArray", "Merrow")
# Steps of the command object that are callable but no commands of the index.
PRIVATE_STEPS = {"openPort", "frequency", "upgradeFirmware"}
SIGNATURE = re.compile(r"^    ([A-Za-z_][A-Za-z0-9_]*)\((?:\)| [^ ].*[^ ]\))$")


def listing(capsys, it):
    capsys.readouterr()
    assert it.help() is None
    out = capsys.readouterr()
    assert out.err == ""
    assert out.out.endswith("\n")
    return out.out[:-1].split("\n")


def entries(lines):
    """(name, signature line, help line) for each two-line entry; checks the two lines' shapes."""
    assert len(lines) % 2 == 0
    result = []
    for signature, help_line in zip(lines[::2], lines[1::2]):
        match = SIGNATURE.match(signature)
        assert match, signature
        assert help_line.startswith("        ") and not help_line.startswith("         "), help_line
        result.append((match.group(1), signature, help_line[8:]))
    return result


def category_known(help_line):
    return help_line.lstrip()[:4].upper() in ("READ", "WRIT", "GENE") or help_line.lstrip().startswith("Internal")


def table_commands():
    """The public methods of ITLA that the command table generates."""
    return {name: getattr(ITLA, name) for name in dir(ITLA)
            if not name.startswith("_") and inspect.isfunction(getattr(ITLA, name))
            and getattr(ITLA, name).__code__.co_filename == "<valdane commands>"}


def test_every_public_command_has_a_row_with_a_help_line_of_a_known_category():
    commands = table_commands()
    for name in dir(ITLA):
        attr = getattr(ITLA, name)
        if name.startswith("_") or not callable(attr) or name in PRIVATE_STEPS:
            continue
        assert name in commands, f"{name} is callable on it but has no row in the command table"
        assert commands[name].__doc__ and "\n" not in commands[name].__doc__, name
        assert category_known(commands[name].__doc__), (name, commands[name].__doc__)


def test_listing_is_every_listed_category_of_the_table_in_code_order(capsys):
    it = ITLA()
    for switch in SWITCHES:
        setattr(it, switch, True)
    listed = entries(listing(capsys, it))
    names = [name for name, _, _ in listed]
    assert names == sorted(names)
    commands = table_commands()
    assert set(names) == {n for n, f in commands.items() if not f.__doc__.lstrip().startswith("Internal")}
    for name, signature, help_line in listed:
        assert help_line == commands[name].__doc__
        # The signature line says what Python's own signature says, without self.
        params = str(inspect.signature(getattr(it, name)))
        assert signature == "    " + name + ("()" if params == "()" else "( " + params[1:])
    for internal in ("register", "debugLevel", "packet", "write", "read", "openPort"):
        assert internal not in names


def test_python_help_and_call_tips_show_the_help_line(monkeypatch):
    # The console's interpreter, from the package's source folder.
    monkeypatch.syspath_prepend(os.path.join(os.path.dirname(__file__), "..", "..", "src", "interpreter",
                                             "python"))
    shell = importlib.import_module("valdane_shell.shell_interpreter")
    it = ITLA()
    interpreter = shell.Interpreter(locals={"it": it}, showInterpIntro=False)
    for name, line in (("isLocked", "Read only; Query NOP unitl pending is cleared, timeout in seconds. "
                                    "Return (boolean, lock_time_in_seconds)"),
                       ("help", "General; Provide help index")):
        assert line in pydoc.render_doc(getattr(it, name), renderer=pydoc.plaintext)
        signature = name + str(inspect.signature(getattr(it, name)))
        assert interpreter.getCallTip("it." + name) == signature + "\n" + line


# --- the full command set ----------------------------------------------------------------------

# The full counts below need every command of the set; the table is complete.


LEGACY = {"sylkScanEnable", "sylkScanOffset", "sylkScanCalibration", "sylkScanSetSled", "sylkScanSetF1",
          "sylkScanSetF2", "sylkSweepConstants", "sylkJumpTHz", "sylkJumpGHz", "sylkJumpSled", "sylkJumpCurrent",
          "firmoMode"}


def listed_names(capsys, on=()):
    it = ITLA()
    for switch in on:
        setattr(it, switch, 1)
    return [name for name, _, _ in entries(listing(capsys, it))]


GOLDEN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "golden", "help_listing.txt")


def test_the_listing_with_every_switch_off_and_on_is_the_golden_one(capsys):
    """The help lines are what users and their scripts read: the whole listing, in order, as the
    golden file has it (names, signatures, help texts, which commands the switches show)."""
    shown = ""
    for title, on in (("every family switch off", ()), ("every family switch on", SWITCHES)):
        it = ITLA()
        for switch in on:
            setattr(it, switch, 1)
        shown += "=== it.help() with %s ===\n" % title + "\n".join(listing(capsys, it)) + "\n"
    with open(GOLDEN, encoding="utf-8") as f:
        golden = f.read()
    assert shown.splitlines() == golden.splitlines()


@pytest.mark.parametrize("switch, count, belongs", [
    ("ICR", 16, lambda name: name.startswith("ICR") or name == "connectICR"),
    ("legacy", 12, lambda name: name in LEGACY),
    ("AnalogArray", 6, lambda name: name.startswith("AA") or name == "setAnalogArray"),
    ("Merrow", 7, lambda name: name.startswith("Merrow") or name == "setMerrow"),
])
def test_each_switch_alone_adds_its_family(capsys, switch, count, belongs):
    off = listed_names(capsys)
    on = listed_names(capsys, [switch])
    added = [name for name in on if name not in off]
    assert len(on) == len(off) + count and len(added) == count
    assert all(belongs(name) for name in added), added


def test_importing_the_module_compiles_no_python_and_the_methods_keep_their_source_name():
    """The command methods and the monitor tools come compiled from the build: a fresh interpreter
    that imports valdane calls compile() for none of them, and a failing command's traceback
    still names the methods' file."""
    from conftest import BUILD_DIR

    code = (
        "import builtins\n"
        "names = []\n"
        "real = builtins.compile\n"
        "def counting(source, filename, *args, **kwargs):\n"
        "    names.append(str(filename))\n"
        "    return real(source, filename, *args, **kwargs)\n"
        "builtins.compile = counting\n"
        "import valdane, traceback\n"
        "try:\n"
        "    valdane.ITLA().nop()\n"
        "except RuntimeError as error:\n"
        "    frames = [f.filename for f in traceback.extract_tb(error.__traceback__)]\n"
        "print(names, frames)\n")
    env = dict(os.environ, PYTHONPATH=os.path.join(BUILD_DIR, "python"))
    out = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True, timeout=60)
    assert out.returncode == 0, out.stderr
    assert out.stdout.strip() == "[] ['<string>', '<valdane commands>']"
