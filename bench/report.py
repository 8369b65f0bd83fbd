#!/usr/bin/env python3
"""Reads Google Benchmark JSON output (run with repetitions) and prints, per
case, the median time of DoTarnix end to end, of its floor, and the ratio.

usage: report.py BENCH.json
"""
import json
import sys


def main():
    data = json.load(open(sys.argv[1]))
    medians = {}
    for b in data["benchmarks"]:
        if b.get("aggregate_name") != "median":
            continue
        unit = {"ns": 1.0, "us": 1e3, "ms": 1e6}[b["time_unit"]]
        medians[b["run_name"]] = b["real_time"] * unit
    print("%-38s %12s %10s %8s" % ("case", "end to end", "floor", "ratio"))
    for name, ns in sorted(medians.items()):
        if not name.startswith("DoTarnix/"):
            continue
        floor = medians.get("Floor/" + name[len("DoTarnix/"):])
        ratio = ns / floor if floor else float("nan")
        print("%-38s %9.0f ns %7.0f ns %7.1fx" % (name[len("DoTarnix/"):], ns, floor or 0, ratio))
    print("context: %s, %d CPUs, %s MHz" % (data["context"].get("host_name", "?"),
                                          data["context"]["num_cpus"],
                                          data["context"]["mhz_per_cpu"]))


if __name__ == "__main__":
    main()
