#!/usr/bin/python3
"""Runs the figure benchmark (figure_bench) on an X display and reports its figures.

    xvfb-run -a -s "-screen 0 1280x1024x24" /usr/bin/python3 bench/figure_bench.py \
        build/figure_bench [RUNS]

Start-up (median of RUNS starts each): the first prompt and the memory then, without a figure and
with a PYTHONSTARTUP file that opens one; the memory once a figure window is open. Then one run
of the live plot: a line of 10 000 points updated in a loop for 5 s, written three ways
(interactive mode only; draw_idle(); plt.pause(0.001)), as frames shown in the window per second
beside savefig to memory of the same figure (the most any window could show), and the GUI
thread's longest stall while the loop runs (as time passed, and as the thread's own CPU time: on
a shared machine the first also holds time spent waiting for a CPU; the sleeping statement
shows how much of that the machine adds). Targets: first prompt 500 ms, GUI stall 50 ms.
"""
import os
import statistics
import subprocess
import sys
import time


def one_run(binary, mode):
    env = dict(os.environ)
    env.setdefault('NO_AT_BRIDGE', '1')
    env.pop('MPLBACKEND', None)
    started = time.monotonic_ns()
    done = subprocess.run([binary, str(started), mode], capture_output=True, text=True, env=env,
                          timeout=600)
    if done.returncode != 0:
        raise SystemExit('figure_bench failed:\n' + done.stdout + done.stderr)
    figures = {}
    for line in done.stdout.splitlines():
        key, _, value = line.partition('=')
        try:
            figures[key] = float(value.split()[0])
        except (ValueError, IndexError):
            figures[key] = value
    return figures


def main():
    binary = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    one_run(binary, 'plain')  # warm the file cache
    plain = [one_run(binary, 'plain') for _ in range(runs)]
    startup = [one_run(binary, 'startup-figure') for _ in range(runs)]

    def median(results, key, scale=1.0):
        return statistics.median(r[key] for r in results) * scale

    print('%d starts each of %s' % (runs, binary))
    print('%-52s %10s' % ('start-up (median)', ''))
    print('%-52s %10.1f' % ('first prompt, no figure (ms)', median(plain, 'first_prompt_ms')))
    print('%-52s %10.1f' % ('first prompt, PYTHONSTARTUP opens a figure (ms)', median(startup, 'first_prompt_ms')))
    print('%-52s %10.1f' % ('RSS at first prompt, no figure (MB)', median(plain, 'rss_at_first_prompt_kb', 1 / 1024)))
    print('%-52s %10.1f' % ('RSS at first prompt, figure open (MB)', median(startup, 'rss_at_first_prompt_kb', 1 / 1024)))
    print('%-52s %10.1f' % ('RSS after plt.plot + plt.show at the prompt (MB)', median(plain, 'rss_with_figure_kb', 1 / 1024)))

    live = one_run(binary, 'live')
    print()
    print('live plot, 10 000 points, %s pixels, 5 s per loop' % live['live_plot_size'])
    print('%-40s %10s %10s %8s %16s %16s' % ('loop', 'shown fps', 'updates/s', 'of max', 'GUI stall (ms)',
                                            'GUI CPU (ms)'))
    ceiling = live['savefig_raw_fps']
    print('%-40s %10.1f' % ('savefig(BytesIO, format="raw"): the max', ceiling))
    for name, label in (('sleep', 'baseline: time.sleep(5), no drawing'),
                        ('busy', 'baseline: busy Python loop, no drawing'), ('ion', 'plt.ion(), set_ydata only'),
                        ('draw_idle', 'set_ydata + draw_idle()'), ('pause', 'set_ydata + plt.pause(0.001)')):
        print('%-40s %10.1f %10.1f %7.0f%% %16.1f %16.1f' % (
            label, live[name + '_shown_fps'], live[name + '_updates_per_s'], 100 * live[name + '_shown_fps'] / ceiling,
            live[name + '_longest_gui_stall_ms'], live[name + '_longest_gui_cpu_ms']))


if __name__ == '__main__':
    main()
