#!/usr/bin/env python3
"""Runs commands several times and prints their wall time (best, median and
worst) and peak resident memory (the largest ru_maxrss of the runs), and
lines per second at the median when LINES is given. On a shared machine
single runs scatter; the median of several is the figure to quote.

usage: measure_tool.py LINES [--runs N] -- COMMAND...
       measure_tool.py [LINES] [--runs N] [--warmup N] [--json FILE]
                       --case NAME COMMAND... [--case NAME COMMAND...]...

With --case, each run is a round that runs every case once, the cases in
an order rotated at each round, so that a slow spell of a shared machine
spreads over the cases instead of falling on one; --warmup rounds are run
first and not counted. A case's standard error is shown only when it
fails. --json writes every case's walls, peaks and exit
codes, with the load average before and after, to FILE.
"""
import json
import os
import statistics
import sys
import tempfile
import time


def run_once(command, errors=None):
    """Wall seconds, exit code and peak resident KiB of one run of `command`;
    its standard error to the file descriptor `errors` when given."""
    start = time.perf_counter()
    pid = os.fork()
    if pid == 0:
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, 1)
        if errors is not None:
            os.dup2(errors, 2)
        try:
            os.execvp(command[0], command)
        finally:
            os._exit(127)
    _, status, usage = os.wait4(pid, 0)
    wall = time.perf_counter() - start
    return wall, os.waitstatus_to_exitcode(status), usage.ru_maxrss


def load_average():
    with open("/proc/loadavg") as source:
        return source.read().split()[:3]


def take_option(options, name, default):
    if name not in options:
        return default
    at = options.index(name)
    value = options[at + 1]
    del options[at:at + 2]
    return value


def split_cases(arguments):
    """[(name, command)] from `--case NAME COMMAND... --case ...`."""
    cases = []
    for argument in arguments:
        if argument == "--case":
            cases.append([None, []])
        elif cases[-1][0] is None:
            cases[-1][0] = argument
        else:
            cases[-1][1].append(argument)
    for name, command in cases:
        if name is None or not command:
            sys.exit("measure_tool.py: --case needs a name and a command")
    return cases


def summary(walls, peaks_kib, codes, lines):
    median = statistics.median(walls)
    exit_text = ",".join(str(code) for code in sorted(set(codes)))
    text = "exit %s  " % exit_text
    if len(walls) == 1:
        text += "wall %.3f s  peak %.1f MiB" % (median, max(peaks_kib) / 1024)
    else:
        text += "wall best %.3f / median %.3f / worst %.3f s of %d runs  peak %.1f MiB" % (
            min(walls), median, max(walls), len(walls), max(peaks_kib) / 1024)
    if lines:
        text += "  %.0f lines/s" % (lines / median)
    return text


def main():
    arguments = sys.argv[1:]
    if not arguments or arguments[0] in ("-h", "--help"):
        print(__doc__.strip())
        return 0 if arguments else 2
    first_case = arguments.index("--case") if "--case" in arguments else None
    if first_case is None:
        split = arguments.index("--")
        options, cases = arguments[:split], [("", arguments[split + 1:])]
    else:
        options, cases = arguments[:first_case], split_cases(arguments[first_case:])
    runs = int(take_option(options, "--runs", 1))
    warmup = int(take_option(options, "--warmup", 0))
    json_path = take_option(options, "--json", None)
    lines = int(options[0]) if options else 0

    results = {name: {"command": command, "walls_s": [], "peaks_kib": [], "exit_codes": []}
               for name, command in cases}
    load_before = load_average()
    for round_index in range(warmup + runs):
        shift = round_index % len(cases)
        for name, command in cases[shift:] + cases[:shift]:
            errors = None if first_case is None else tempfile.TemporaryFile()
            wall, code, rss_kib = run_once(command, errors and errors.fileno())
            if errors:
                if code != 0:
                    errors.seek(0)
                    sys.stderr.write("%s: exit %d: %s" % (name, code, errors.read().decode()))
                errors.close()
            if round_index >= warmup:
                result = results[name]
                result["walls_s"].append(wall)
                result["peaks_kib"].append(rss_kib)
                result["exit_codes"].append(code)
    load_after = load_average()

    ok = True
    for name, result in results.items():
        walls, peaks, codes = result["walls_s"], result["peaks_kib"], result["exit_codes"]
        result.update(median_s=statistics.median(walls), best_s=min(walls), worst_s=max(walls),
                      peak_kib=max(peaks))
        ok = ok and set(codes) == {0}
        print(("%-12s " % name if name else "") + summary(walls, peaks, codes, lines))
    if json_path:
        with open(json_path, "w") as out:
            json.dump({"runs": runs, "warmup": warmup, "lines": lines,
                       "loadavg_before": load_before, "loadavg_after": load_after,
                       "cases": results}, out, indent=1)
            out.write("\n")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
