"""ScriptInterpreter: the part of the console's interpreter that runs script segments.

valdane-run only runs segments, so it takes this class. It brings none of the standard library's
interactive machinery (code, and through it traceback, linecache, tokenize, textwrap and re):
those are imported when a segment first fails, if ever, so that a script that runs cleanly
starts as fast as a plain python3 that imports valdane. shell_interpreter.Interpreter, the
console's, is this class with that machinery.
"""
import builtins
import sys

from . import script_segment


class ScriptInterpreter:
    """Runs script segments in one namespace and reports their failures through write()."""

    def __init__(self, locals=None, rawin=None, stdin=sys.stdin, stdout=sys.stdout,
                 stderr=sys.stderr, showInterpIntro=True):
        # As the standard library's interactive interpreter makes its namespace.
        self.locals = {"__name__": "__console__", "__doc__": None} if locals is None else locals
        self.stdin = stdin
        self.stdout = stdout
        self.stderr = stderr
        if rawin is not None:
            builtins.input = rawin
        self.introText = ''
        if showInterpIntro:
            self.introText = 'Python %s on %s\n' % (sys.version, sys.platform)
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
        self.startupScript = None

    def write(self, data):
        """Where the interpreter's own reports go: sys.stderr, as in the standard library's
        interactive interpreter; a subclass may take them elsewhere."""
        sys.stderr.write(data)

    def runSegment(self, segment, filename, number, count, numbers, starts):
        """Runs one segment of a script in the namespace (see script_segment); its failure is
        reported through write(). Returns true when it ran without an error; SystemExit goes on
        to the caller."""
        return script_segment.run_segment(self.locals, segment, filename, number, count, numbers,
                                          starts, self.write)
