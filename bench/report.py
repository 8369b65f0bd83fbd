#!/usr/bin/env python3
"""Reads Google Benchmark JSON output (run with repetitions) and prints, per
case, the median time of DoTarnix end to end (undeclared calls: the database
file checked at each table access; declared calls: once per call), of its
floor, and the ratios to the floor.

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
    cases = sorted(n[len("Floor/"):] for n in medians if n.startswith("Floor/"))
    print("%-30s %13s %13s %9s %9s %9s" % ("case", "each access", "declared", "floor",
                                          "ratio", "ratio decl"))
    nan = float("nan")
    for case in cases:
        floor = medians["Floor/" + case]
        each = medians.get("DoTarnix/" + case, nan)
        declared = medians.get("DoTarnixDeclared/" + case, nan)
        print("%-30s %10.0f ns %10.0f ns %6.0f ns %8.1fx %8.1fx" %
              (case, each, declared, floor, each / floor, declared / floor))
    print("context: %s, %d CPUs, %s MHz" % (data["context"].get("host_name", "?"),
                                          data["context"]["num_cpus"],
                                          data["context"]["mhz_per_cpu"]))


if __name__ == "__main__":
    main()
