#!/usr/bin/env python3
"""Writes a large project file for the tool benchmark: N lines, each with a
stream of its own, cycling through every method and fluid type, values in
inch-pound or metric units.

usage: generate_project.py LINES OUTPUT.json [--metric]
"""
import json
import random
import sys

ALLOWANCE = "Frictional Pressure loss / 100 equivalent feet (30 meters) of pipe"
ECONOMIC = "Economic Line sizing Method"
VELOCITY = "ORVANE Line sizing Method"
PRESSURE = "Pressure Drop Line sizing Method"


def number(value, units):
    return {"value": round(value, 6), "units": units}


def stream_values(kind, rng, metric):
    flow_units, density_units, viscosity_units = (
        ("kg/h", "kg/m3", "mPa.s") if metric else ("LB/H", "PCF", "CPOISE"))
    flow_factor, density_factor = (0.45359237, 16.01846337) if metric else (1.0, 1.0)

    def flow(lb_h):
        return number(lb_h * flow_factor, flow_units)

    def density(pcf):
        return number(pcf * density_factor, density_units)

    total = rng.uniform(2e3, 2e5)
    if kind == "liquid":
        return {"PRIMARY FLUID COMPONENT": "Toluene", "LIQUID MASS FLOW": flow(total),
                "LIQUID MASS DENSITY": density(rng.uniform(45, 65)),
                "TOTAL MASS FLOW": flow(total), "TOTAL MASS DENSITY": density(rng.uniform(45, 65)),
                "ESTIMATED FLUID VISCOSITY": number(rng.uniform(0.3, 20), viscosity_units)}
    if kind == "water":
        return {"PRIMARY FLUID COMPONENT": "Water", "LIQUID MASS FLOW": flow(total),
                "LIQUID MASS DENSITY": density(62.3)}
    if kind == "vapor":
        return {"PRIMARY FLUID COMPONENT": "Methane", "VAPOR MASS FLOW": flow(total),
                "VAPOR MASS DENSITY": density(rng.uniform(0.05, 2.0))}
    if kind == "steam":
        return {"PRIMARY FLUID COMPONENT": "Steam", "VAPOR MASS FLOW": flow(total),
                "VAPOR MASS DENSITY": density(rng.uniform(0.03, 1.5))}
    if kind == "two-phase":
        return {"PRIMARY FLUID COMPONENT": "Crude", "LIQUID MASS FLOW": flow(total * 0.8),
                "VAPOR MASS FLOW": flow(total * 0.2), "LIQUID MASS DENSITY": density(52),
                "VAPOR MASS DENSITY": density(0.9)}
    # slurry
    return {"PRIMARY FLUID COMPONENT": "Lime slurry", "SOLID MASS FLOW": flow(total * 0.2),
            "LIQUID MASS FLOW": flow(total * 0.8), "TOTAL MASS FLOW": flow(total),
            "TOTAL MASS DENSITY": density(75)}


PLAN = [("liquid", ECONOMIC), ("liquid", PRESSURE), ("liquid", VELOCITY), ("water", VELOCITY),
        ("vapor", VELOCITY), ("steam", VELOCITY), ("two-phase", VELOCITY), ("slurry", VELOCITY)]


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    count, output = int(sys.argv[1]), sys.argv[2]
    metric = "--metric" in sys.argv[3:]
    rng = random.Random(20261222)
    streams, lines = [], []
    for i in range(count):
        kind, method = PLAN[i % len(PLAN)]
        name = "S-%06d" % i
        streams.append({"name": name, "class": 3305, "values": stream_values(kind, rng, metric)})
        lines.append({"name": "L-%06d" % i, "class": 3305, "stream": name, "method": method})
    project = {"unitSystem": "metric" if metric else "inch-pound",
               "projectConfig": {ALLOWANCE: number(6.894757 if metric else 1.0,
                                                   "kPa" if metric else "PSI")},
               "streams": streams, "lines": lines}
    with open(output, "w") as out:
        json.dump(project, out)
        out.write("\n")


if __name__ == "__main__":
    main()
