#!/usr/bin/env python3
"""The README's figures against the files that measured them.

readme_figures.py README FIGURES_DIR BENCH_FIGURES [--update]

A figure in the README is tagged with the name of the figure it gives, in
an HTML comment just before it (which the rendered page does not show):

    the palette's scan <!--fig fault_sweep.scan-->630

Each file of FIGURES_DIR (what the reliability tests wrote in this build)
and BENCH_FIGURES (bench/figures.txt, which scripts/bench writes) holds
"name value" lines. Every tagged figure must equal its value (the README's
thousands separators aside): a figure that a test or scripts/bench measures
anew cannot go stale unseen. A tag whose figure no file has fails, unless
the file that would have it was not written in this build (the corpus
absent, say): then it is said in one line and left out. --update writes
the measured figures into the README's tags instead (a person then reads
the text around them again).
"""

import os
import re
import sys

TAG = re.compile(r"<!--fig ([A-Za-z0-9_.]+)-->\s*(-?[0-9][0-9,]*(?:\.[0-9]+)?)")


def read_figures(path, figures, origin):
    with open(path) as f:
        for line in f:
            parts = line.split()
            if len(parts) == 2:
                figures[parts[0]] = parts[1]
                origin[parts[0]] = path


def shown_as(value, like):
    """`value` written as the README wrote `like` (thousands separators)."""
    if "," not in like:
        return value
    whole, _, part = value.partition(".")
    return "{:,}".format(int(whole)) + ("." + part if part else "")


def main():
    readme, folder, bench = sys.argv[1:4]
    update = "--update" in sys.argv[4:]
    figures, origin = {}, {}
    if os.path.isfile(bench):
        read_figures(bench, figures, origin)
    if os.path.isdir(folder):
        for name in sorted(os.listdir(folder)):
            if name.endswith(".txt"):
                read_figures(os.path.join(folder, name), figures, origin)
    with open(readme, encoding="utf-8") as f:
        text = f.read()
    if update:
        def put(m):
            name, shown = m.group(1), m.group(2)
            if name not in figures:
                return m.group(0)
            start, end = m.start(2) - m.start(0), m.end(2) - m.start(0)
            whole = m.group(0)
            return whole[:start] + shown_as(figures[name], shown) + whole[end:]
        text = TAG.sub(put, text)
        with open(readme, "w", encoding="utf-8") as f:
            f.write(text)
    tags = TAG.findall(text)
    if not tags:
        print("FAIL: the README tags no figure")
        return 1
    bad = checked = 0
    missing = set()
    for name, shown in tags:
        if name not in figures:
            missing.add(name)
            continue
        checked += 1
        if shown.replace(",", "") != figures[name]:
            bad += 1
            print(f"FAIL: the README gives {shown} for {name}; {origin[name]} has "
                  f"{figures[name]}: put the new figure in the README")
    # A figure of a producer that did write its file must be there.
    prefixes = {n.split(".")[0] for n in figures}
    for name in sorted(missing):
        if name.split(".")[0] in prefixes:
            bad += 1
            print(f"FAIL: the README tags {name}, which {origin[next(n for n in figures if n.split('.')[0] == name.split('.')[0])]} does not have")
    skipped = sorted({n.split(".")[0] for n in missing if n.split(".")[0] not in prefixes})
    if skipped:
        print(f"not checked: the figures of {', '.join(skipped)}, not measured in this build")
    print(f"{checked} README figures checked, {bad} wrong")
    if bad:
        print(f"to take the measured ones: {' '.join(sys.argv[:4])} --update, then read the "
              "text around them again")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
