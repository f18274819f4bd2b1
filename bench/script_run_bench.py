#!/usr/bin/python3
"""Script runner benchmark: valdane-run --tick 0 --simulate --instant on a 10 000-segment script.

    /usr/bin/python3 bench/script_run_bench.py build/valdane-run [SEGMENTS] [RUNS]

Each segment prints a number and sends a NOP to the virtual module on COM1. The script's first
segment connects and starts a clock, its last segment stops it and then, in the same interpreter
and namespace, runs the same segment texts through a plain exec() loop. Figures (medians over the
runs): segments per second through the runner, the time per segment through the runner and
through the plain loop, and the runner's own overhead per segment (the difference).
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

SEGMENTS = 10_000


def script(segments):
    lines = ['import sys, time; it.connect(1); _bench = [time.perf_counter()]']
    body = ['print(%d, it.nop()[0])' % k for k in range(segments)]
    lines += body
    # The last segment: the runner's clock, then the same texts through a plain exec() loop.
    # (Segments are read as a single-quoted literal: double quotes only, and \\n for \n.)
    lines.append(
        '_bench.append(time.perf_counter()); _texts = ["%s" %% k for k in range(%d)]; '
        '_t = time.perf_counter(); [exec(t, globals()) for t in _texts]; '
        '_plain = time.perf_counter() - _t; '
        'sys.stderr.write("runner_s=%%f\\\\nplain_s=%%f\\\\n" %% (_bench[1] - _bench[0], _plain))'
        % ('print(%d, it.nop()[0])', segments))
    return '\n'.join(lines) + '\n'


def one_run(binary, segments):
    with tempfile.TemporaryDirectory(prefix='valdane-script-bench-') as folder:
        path = os.path.join(folder, 'bench.txt')
        with open(path, 'w') as f:
            f.write(script(segments))
        started = time.perf_counter()
        done = subprocess.run([binary, '--tick', '0', '--simulate', '--instant', path], capture_output=True, text=True,
                              timeout=1800)
        wall = time.perf_counter() - started
    if done.returncode != 0:
        raise SystemExit('valdane-run failed:\n' + done.stderr[-3000:])
    figures = dict(line.split('=') for line in done.stderr.split() if '=' in line)
    runner = float(figures['runner_s'])
    plain = float(figures['plain_s'])
    return {'segments_per_s': segments / runner, 'runner_us_per_segment': runner / segments * 1e6,
            'plain_exec_us_per_segment': plain / segments * 1e6,
            'overhead_us_per_segment': (runner - plain) / segments * 1e6, 'process_wall_s': wall}


def main():
    binary = sys.argv[1]
    segments = int(sys.argv[2]) if len(sys.argv) > 2 else SEGMENTS
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    results = []
    for run in range(runs):
        results.append(one_run(binary, segments))
        print('run %d: %s' % (run + 1, ' '.join('%s=%.1f' % item for item in results[-1].items())))
    print('segments=%d runs=%d (medians)' % (segments, runs))
    for key in results[0]:
        values = [r[key] for r in results]
        print('%s=%.1f (min %.1f, max %.1f)' % (key, statistics.median(values), min(values), max(values)))


if __name__ == '__main__':
    main()
