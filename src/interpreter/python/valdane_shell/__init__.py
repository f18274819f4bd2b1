"""The Python of the Valdane CLI console and of valdane-run, compiled into both programs.

The programs serve this package from the texts compiled into them (no file beside the binaries),
under these names, with each module's file name as the path below, so that tracebacks, inspect
and a debugger show its lines. The tests import it from this folder.

- shell_interpreter: Interpreter, the interactive interpreter of the console widget (push, the
  reports of failures, completion and call tips);
- ostra_interpreter: OstraInterpreter, the program's interpreter (its intro text);
- script_interpreter: ScriptInterpreter, valdane-run's interpreter, which runs script segments
  only and imports traceback only to report a failure;
- script_segment: runs one segment of a script in the console namespace;
- config_module: the module `config` (the script state), registered on import;
- search_paths: extends the search paths once at start;
- figure_default: makes the console's figure backend matplotlib's default;
- figure_backend: the matplotlib backend, also named valdane_plot_backend.

Nothing is imported here: each module brings only what it needs itself (the figure backend
matplotlib and valdane_figures, the interpreters at most valdane_program), so that importing one
of them starts nothing else.
"""
