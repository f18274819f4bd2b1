"""OstraInterpreter: the interpreter of the Valdane CLI console."""
import builtins
import code
import os
import sys

import valdane_console
from .shell_interpreter import Interpreter


class OstraInterpreter(Interpreter):
    """The console's interpreter, with the program's own intro text."""

    def __init__(self, locals=None, rawin=None, stdin=sys.stdin, stdout=sys.stdout,
                 stderr=sys.stderr):
        code.InteractiveInterpreter.__init__(self, locals=locals)
        self.stdin = stdin
        self.stdout = stdout
        self.stderr = stderr
        if rawin is not None:
            builtins.input = rawin
        self.introText = (
            'Valdane Command Line Interface %s %s\n' % (valdane_console.VERSION,
                                                        valdane_console.COPYRIGHT)
            + 'Provides convenient control of all product features through computer RS-232 interface.\n'
            + 'Use "it.connect(port,baudrate)" to establish a connection with Vexaxxx products.\n'
            + 'Use "it.connectCalvix(port)" or "it.connectOrlo(port,chassis,slot, device)" to establish\n'
            + 'a connection with Calvix products.\n'
        )
        try:
            sys.ps1
        except AttributeError:
            sys.ps1 = '>>> '
        try:
            sys.ps2
        except AttributeError:
            sys.ps2 = '... '
        self.more = 0
        self.commandBuffer = []
        self.startupScript = os.environ.get('PYTHONSTARTUP')
