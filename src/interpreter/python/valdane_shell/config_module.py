"""The module `config` of the console: the program settings and the script state.

The script state belongs to the script runner, which guards it with its lock; these
properties read it (and set its two switches) through that lock.
"""
import sys
import types

import valdane_program
import valdane_script_state


def _state(name):
    return property(lambda self: valdane_script_state.field(name))


def _switch(name):
    return property(lambda self: valdane_script_state.field(name),
                    lambda self, value: valdane_script_state.set_switch(name, bool(value)))


class _Config(types.ModuleType):
    VERSION = valdane_program.VERSION
    COPYRIGHT = valdane_program.COPYRIGHT
    ScriptFilename = _state('ScriptFilename')
    ScriptFilecount = _state('ScriptFilecount')
    ScriptFilecounter = _state('ScriptFilecounter')
    ScriptFileList = _state('ScriptFileList')
    EchoScript = _switch('EchoScript')
    RunScript = _switch('RunScript')


sys.modules['config'] = _Config('config', __doc__)
