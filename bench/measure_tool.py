#!/usr/bin/env python3
"""Runs one command RUNS times and prints its wall time (best, median and
worst) and peak resident memory (the largest ru_maxrss of the runs), and
lines per second at the median when LINES is given. On a shared machine
single runs scatter; the median of several is the figure to quote.

usage: measure_tool.py LINES [--runs N] -- COMMAND...
"""
import os
import resource
import statistics
import subprocess
import sys
import time


def run_once(command):
    """Wall seconds and peak resident KiB of one run of `command`."""
    start = time.perf_counter()
    pid = os.fork()
    if pid == 0:
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, 1)
        try:
            os.execvp(command[0], command)
        finally:
            os._exit(127)
    _, status, usage = os.wait4(pid, 0)
    wall = time.perf_counter() - start
    return wall, os.waitstatus_to_exitcode(status), usage.ru_maxrss


def main():
    split = sys.argv.index("--")
    options = sys.argv[1:split]
    command = sys.argv[split + 1:]
    runs = 1
    if "--runs" in options:
        at = options.index("--runs")
        runs = int(options[at + 1])
        del options[at:at + 2]
    lines = int(options[0]) if options else 0

    walls, peak_kib, codes = [], 0, set()
    for _ in range(runs):
        wall, code, rss = run_once(command)
        walls.append(wall)
        codes.add(code)
        peak_kib = max(peak_kib, rss)
    median = statistics.median(walls)
    exit_text = ",".join(str(code) for code in sorted(codes))
    if runs == 1:
        print("exit %s  wall %.3f s  peak %.1f MiB" % (exit_text, median, peak_kib / 1024), end="")
    else:
        print("exit %s  wall best %.3f / median %.3f / worst %.3f s of %d runs  peak %.1f MiB" %
              (exit_text, min(walls), median, max(walls), runs, peak_kib / 1024), end="")
    if lines:
        print("  %.0f lines/s" % (lines / median), end="")
    print()
    return 0 if codes == {0} else 1


if __name__ == "__main__":
    sys.exit(main())
