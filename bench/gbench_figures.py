#!/usr/bin/env python3
"""The Google benchmarks' figures, for the README's check.

    gbench_figures.py OUT RESULT.json...

Reads the JSON results that scripts/bench has each benchmark program write
(--benchmark_out) and writes, one "name value" line each: every benchmark's
real time in its own unit ("gbench.NAME.time", the name with its arguments,
"/" made "_"), its counters ("gbench.NAME.COUNTER"), and the ratio of each benchmark to its floor run beside it
("gbench.NAME.ratio", two decimals) for the pairs below.
"""

import json
import re
import sys

# benchmark -> its floor, as each program pairs them.
FLOORS = {
    "BM_HostOpenResources/1000": "BM_QpdfOpenResources/1000",
    "BM_HostOpenResources/10000": "BM_QpdfOpenResources/10000",
    "BM_DocumentScan": "BM_ScanFloor",
    "BM_DocumentScan10k": "BM_ScanFloor10k",
    "BM_ScanForms": "BM_ScanFormsFloor",
    "BM_ScanInflatedFunctions": "BM_ScanInflatedFunctionsFloor",
    "BM_ScanSharedFunctions": "BM_ScanSharedFunctionsFloor",
    "BM_ContentModel": "BM_TokenizeFloor",
    "BM_PageViewPagingAt1600": "BM_PageViewPagingFloor",
    "BM_PrintInTheWindow": "BM_PrintFloor",
    "BM_PaletteRefillRepaint/0": "BM_PaletteRepaintFloor/0",
    "BM_PaletteRefillRepaint/1": "BM_PaletteRepaintFloor/1",
    "BM_PaletteRefillRender/0": "BM_PaletteRenderFloor/0",
    "BM_PaletteRefillRender/1": "BM_PaletteRenderFloor/1",
}


def key(name):
    return re.sub(r"[^A-Za-z0-9_]", "_", name)


# What every result has; any other number is one of the benchmark's counters.
STANDARD = {"family_index", "per_family_instance_index", "repetitions", "repetition_index",
            "threads", "iterations", "real_time", "cpu_time"}


def number(v):
    """As the README gives it: whole above 100, else three figures at most."""
    if abs(v) >= 100:
        return "%d" % round(v)
    return "%.3g" % v


def main():
    out, results = sys.argv[1], sys.argv[2:]
    times, counters = {}, []
    for path in results:
        with open(path) as f:
            for b in json.load(f).get("benchmarks", []):
                if b.get("run_type", "iteration") != "iteration":
                    continue
                name = b["name"].split("/iterations:")[0]
                times[name] = b["real_time"]
                for k, v in sorted(b.items()):
                    if k not in STANDARD and isinstance(v, (int, float)) and not isinstance(v, bool):
                        counters.append("gbench.%s.%s %s" % (key(name), key(k), number(v)))
    lines = ["gbench.%s.time %s" % (key(n), number(t)) for n, t in sorted(times.items())]
    lines += counters
    for name, floor in FLOORS.items():
        if name in times and floor in times and times[floor] > 0:
            lines.append("gbench.%s.ratio %.2f" % (key(name), times[name] / times[floor]))
    with open(out, "w") as f:
        f.write("".join(line + "\n" for line in lines))
    return 0


if __name__ == "__main__":
    sys.exit(main())
