"""OstraInterpreter: the interpreter of the Valdane CLI console."""
import os
import sys

import valdane_program

from .shell_interpreter import Interpreter


class OstraInterpreter(Interpreter):
    """The console's interpreter: the widget's interpreter with the program's own intro text and
    the start-up script named by PYTHONSTARTUP."""

    def __init__(self, locals=None, rawin=None, stdin=sys.stdin, stdout=sys.stdout,
                 stderr=sys.stderr):
        super().__init__(locals, rawin, stdin, stdout, stderr, showInterpIntro=False)
        self.introText = (
            'Valdane Command Line Interface %s %s\n' % (valdane_program.VERSION,
                                                        valdane_program.COPYRIGHT)
            + 'Provides convenient control of all product features through computer RS-232 interface.\n'
            + 'Use "it.connect(port,baudrate)" to establish a connection with Vexaxxx products.\n'
            + 'Use "it.connectCalvix(port)" or "it.connectOrlo(port,chassis,slot, device)" to establish\n'
            + 'a connection with Calvix products.\n'
        )
        self.startupScript = os.environ.get('PYTHONSTARTUP')
