# Makes the console's figure backend matplotlib's default (valdane-run: Agg), without importing
# matplotlib: a finder at the front of sys.meta_path waits for the user's first
# `import matplotlib`, lets it run, and then picks the backend, unless the user has chosen one.
# It also provides the backend's module name, valdane_plot_backend, as a second name of this
# package's figure_backend: one module, whichever name imports it first.
import importlib
import os
import sys

BACKEND = "module://valdane_plot_backend"
_MODULE = "valdane_plot_backend"
_BACKEND_MODULE = __package__ + ".figure_backend"


def _user_chose_backend(matplotlib):
    """True when MPLBACKEND or the user's own matplotlibrc names a backend. The system's
    matplotlibrc (which names a toolkit the console does not run) is not the user's choice."""
    if os.environ.get("MPLBACKEND"):
        return True
    try:
        rc_file = matplotlib.matplotlib_fname()
        system_files = {os.path.realpath(os.path.join(matplotlib.get_data_path(), "matplotlibrc")),
                        os.path.realpath("/etc/matplotlibrc")}
        if not rc_file or os.path.realpath(rc_file) in system_files:
            return False
        return "backend" in matplotlib.rc_params_from_file(rc_file, use_default_template=False)
    except Exception:
        return False


_default = BACKEND


def _choose_default(matplotlib):
    if not _user_chose_backend(matplotlib):
        matplotlib.rcParams["backend"] = _default


class _ChoosingLoader:
    """Runs matplotlib's own loader, then chooses the default backend."""

    def __init__(self, loader):
        self._loader = loader

    def create_module(self, spec):
        return self._loader.create_module(spec)

    def exec_module(self, module):
        # matplotlib sees its own loader, as it would without the console.
        module.__loader__ = self._loader
        if module.__spec__ is not None:
            module.__spec__.loader = self._loader
        self._loader.exec_module(module)
        try:
            _choose_default(module)
        except Exception:
            pass  # matplotlib keeps its own default


class _BackendAlias:
    """Loads valdane_plot_backend as the module figure_backend itself, which keeps its own name,
    file and loader (so its classes and tracebacks name the package's module)."""

    def create_module(self, spec):
        module = importlib.import_module(_BACKEND_MODULE)
        self._own_spec = module.__spec__
        return module

    def exec_module(self, module):
        # The import has given the module this name's spec; it keeps its own.
        module.__spec__ = self._own_spec


class _Finder:
    def __init__(self):
        self._matplotlib_seen = False

    def find_spec(self, name, path=None, target=None):
        if name == _MODULE:
            import importlib.util
            return importlib.util.spec_from_loader(name, _BackendAlias())
        if name != "matplotlib" or self._matplotlib_seen:
            return None
        self._matplotlib_seen = True
        for finder in sys.meta_path:
            if finder is self or not hasattr(finder, "find_spec"):
                continue
            spec = finder.find_spec(name, path, target)
            if spec is not None:
                if spec.loader is not None and hasattr(spec.loader, "exec_module"):
                    spec.loader = _ChoosingLoader(spec.loader)
                return spec
        return None


def install(default=BACKEND):
    global _default
    if any(isinstance(finder, _Finder) for finder in sys.meta_path):
        return
    _default = default
    finder = _Finder()
    sys.meta_path.insert(0, finder)
    if "matplotlib" in sys.modules:  # imported before the console started (PYTHONSTARTUP)
        finder._matplotlib_seen = True
        try:
            _choose_default(sys.modules["matplotlib"])
        except Exception:
            pass
