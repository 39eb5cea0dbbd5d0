#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-3-Clause
"""Prints the benchmarks' JSON results as one table, with each hot path's
time over the floor it names in its label ("vs <floor> <= <goal>")."""
import json
import re
import sys


def main(paths):
    rows = []
    times = {}
    for path in paths:
        try:
            with open(path) as f:
                data = json.load(f)
        except (OSError, ValueError):
            continue  # a program whose benchmarks the filter left out
        for b in data.get("benchmarks", []):
            if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
                continue
            name = b.get("run_name", b["name"])
            t = b["real_time"]
            unit = b.get("time_unit", "ns")
            scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[unit]
            ms = t * scale
            times[name] = ms
            rows.append((name, ms, b.get("label", "")))
    print(f"{'benchmark':<48} {'time (ms)':>12} {'ratio':>8}  goal")
    failures = 0
    for name, ms, label in rows:
        ratio, goal, verdict = "", "", ""
        m = re.match(r"vs (\S+) <= ([0-9.]+)", label)
        if m:
            base, arg = m.group(1), name.split("/", 1)[1] if "/" in name else ""
            floor = times.get(base + ("/" + arg if arg else ""))
            goal = m.group(2)
            if floor:
                r = ms / floor
                ratio = f"{r:.2f}"
                ok = r <= float(goal)
                failures += 0 if ok else 1
                verdict = "ok" if ok else "OVER"
            goal = f"<= {goal} x {base} {verdict}"
        print(f"{name:<48} {ms:>12.2f} {ratio:>8}  {goal}")
    if failures:
        print(f"{failures} ratio(s) over their goal")


if __name__ == "__main__":
    main(sys.argv[1:])
