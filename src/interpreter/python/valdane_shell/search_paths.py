"""The search paths of the program, extended once at start."""
import os
import sys


def extend():
    """Makes modules and programs kept in the folder above the working directory found by import
    and by name. Called before anything is imported from there."""
    try:
        parent = os.path.dirname(os.path.abspath(os.getcwd()))
    except OSError:
        return
    if not parent:
        return
    sys.path.append(parent)
    path = os.environ.get('PATH', '')
    # An empty PATH stays without an empty entry, which would mean the working directory.
    os.environ['PATH'] = path + os.pathsep + parent if path else parent
