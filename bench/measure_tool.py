#!/usr/bin/env python3
"""Runs one command and prints its wall time and peak resident memory (the
child's ru_maxrss), and lines per second when LINES is given.

usage: measure_tool.py LINES -- COMMAND...
"""
import os
import resource
import subprocess
import sys
import time


def main():
    split = sys.argv.index("--")
    lines = int(sys.argv[1]) if split > 1 else 0
    command = sys.argv[split + 1:]
    start = time.perf_counter()
    completed = subprocess.run(command, stdout=subprocess.DEVNULL)
    wall = time.perf_counter() - start
    peak_kib = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    print("exit %d  wall %.3f s  peak %.1f MiB" % (completed.returncode, wall, peak_kib / 1024),
          end="")
    if lines:
        print("  %.0f lines/s" % (lines / wall), end="")
    print()


if __name__ == "__main__":
    main()
