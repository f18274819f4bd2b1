# Run once at start, before anything is imported from the working directory's parent: modules
# and programs kept in the folder above the working directory are found by import and by name.
import os, sys
try:
    _parent = os.path.dirname(os.path.abspath(os.getcwd()))
except OSError:
    _parent = None
if _parent:
    sys.path.append(_parent)
    _path = os.environ.get('PATH', '')
    # An empty PATH stays without an empty entry, which would mean the working directory.
    os.environ['PATH'] = _path + os.pathsep + _parent if _path else _parent
    del _path
del _parent
