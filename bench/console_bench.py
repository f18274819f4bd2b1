#!/usr/bin/python3
"""Runs the console benchmark (console_bench) several times on an X display and reports medians.

    xvfb-run -a -s "-screen 0 1280x1024x24" /usr/bin/python3 bench/console_bench.py \
        build/console_bench [RUNS]

Figures: time from process start to the first prompt on the screen, resident memory at that
moment, and the time until `for i in range(100000): print(i)` is fully shown (first run of a
process, and the best of its three runs). Targets: 500 ms, 80 MB, 1000 ms.
"""
import os
import statistics
import subprocess
import sys
import time


def one_run(binary):
    env = dict(os.environ)
    env.setdefault('NO_AT_BRIDGE', '1')
    started = time.monotonic_ns()
    done = subprocess.run([binary, str(started)], capture_output=True, text=True, env=env,
                          timeout=300)
    if done.returncode != 0:
        raise SystemExit('console_bench failed:\n' + done.stdout + done.stderr)
    figures = {}
    for line in done.stdout.splitlines():
        key, _, value = line.partition('=')
        figures[key] = float(value.split()[0])
    return figures


def main():
    binary = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 7
    one_run(binary)  # warm the file cache: every later start is a start of an installed program
    results = [one_run(binary) for _ in range(runs)]

    def column(key):
        return [r[key] for r in results]

    first_prompt = column('first_prompt_ms')
    rss = [kb / 1024 for kb in column('rss_at_first_prompt_kb')]
    first_100k = column('lines_100k_ms_run1')
    best_100k = [min(r['lines_100k_ms_run%d' % i] for i in (1, 2, 3)) for r in results]
    rows = [
        ('first prompt (ms)', first_prompt, 500),
        ('RSS at first prompt (MB)', rss, 80),
        ('100 000 lines, first run (ms)', first_100k, 1000),
        ('100 000 lines, best of 3 (ms)', best_100k, 1000),
    ]
    print('%d runs of %s' % (runs, binary))
    print('%-32s %9s %9s %9s %8s' % ('figure', 'median', 'min', 'max', 'target'))
    for name, values, target in rows:
        print('%-32s %9.1f %9.1f %9.1f %8d' % (name, statistics.median(values), min(values),
                                               max(values), target))


if __name__ == '__main__':
    main()
