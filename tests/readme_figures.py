#!/usr/bin/env python3
"""The figures of the README and docs/ against the files that measured them.

readme_figures.py SOURCE_DIR FIGURES_DIR BENCH_FIGURES [--update]

A figure in a page (SOURCE_DIR's README.md, and every docs/*.md) is tagged
with the name of the figure it gives, in an HTML comment just before it
(which the rendered page does not show):

    the palette's scan <!--fig fault_sweep.scan-->630

Each file of FIGURES_DIR (what the reliability tests wrote in this build)
and BENCH_FIGURES (bench/figures.txt, which scripts/bench writes) holds
"name value" lines. Every tagged figure of every page must equal its value
(the page's thousands separators aside): a figure that a test or
scripts/bench measures anew cannot go stale unseen. A tag whose figure no
file has fails, unless the file that would have it was not written in this
build (the corpus absent, say): then it is said in one line and left out.
No page tagging any figure fails too. --update writes the measured figures
into every page's tags instead (a person then reads the text around them
again).
"""

import glob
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
    """`value` written as the page wrote `like` (thousands separators)."""
    if "," not in like:
        return value
    whole, _, part = value.partition(".")
    return "{:,}".format(int(whole)) + ("." + part if part else "")


def pages(source):
    """The Markdown pages that may tag figures: the README, then docs/."""
    found = [os.path.join(source, "README.md")]
    found += sorted(glob.glob(os.path.join(source, "docs", "*.md")))
    return [p for p in found if os.path.isfile(p)]


def main():
    if len(sys.argv) < 4 or not os.path.isdir(sys.argv[1]):
        print("usage: readme_figures.py SOURCE_DIR FIGURES_DIR BENCH_FIGURES [--update]")
        return 2
    source, folder, bench = sys.argv[1:4]
    update = "--update" in sys.argv[4:]
    figures, origin = {}, {}
    if os.path.isfile(bench):
        read_figures(bench, figures, origin)
    if os.path.isdir(folder):
        for name in sorted(os.listdir(folder)):
            if name.endswith(".txt"):
                read_figures(os.path.join(folder, name), figures, origin)

    def put(m):
        name, shown = m.group(1), m.group(2)
        if name not in figures:
            return m.group(0)
        start, end = m.start(2) - m.start(0), m.end(2) - m.start(0)
        whole = m.group(0)
        return whole[:start] + shown_as(figures[name], shown) + whole[end:]

    tags = []  # (page, name, shown)
    for page in pages(source):
        with open(page, encoding="utf-8") as f:
            text = f.read()
        if update:
            new = TAG.sub(put, text)
            if new != text:
                with open(page, "w", encoding="utf-8") as f:
                    f.write(new)
            text = new
        rel = os.path.relpath(page, source)
        tags += [(rel, name, shown) for name, shown in TAG.findall(text)]
    if not tags:
        print("FAIL: neither the README nor docs/ tags a figure")
        return 1
    bad = checked = 0
    missing = {}  # name -> the pages that tag it
    for page, name, shown in tags:
        if name not in figures:
            missing.setdefault(name, []).append(page)
            continue
        checked += 1
        if shown.replace(",", "") != figures[name]:
            bad += 1
            print(f"FAIL: {page} gives {shown} for {name}; {origin[name]} has "
                  f"{figures[name]}: put the new figure in {page}")
    # A figure of a producer that did write its file must be there.
    prefixes = {n.split(".")[0] for n in figures}
    for name in sorted(missing):
        prefix = name.split(".")[0]
        if prefix in prefixes:
            bad += 1
            producer = origin[next(n for n in figures if n.split(".")[0] == prefix)]
            print(f"FAIL: {', '.join(sorted(set(missing[name])))} tags {name}, which "
                  f"{producer} does not have")
    skipped = sorted({n.split(".")[0] for n in missing if n.split(".")[0] not in prefixes})
    if skipped:
        print(f"not checked: the figures of {', '.join(skipped)}, not measured in this build")
    in_pages = sorted({page for page, _, _ in tags})
    print(f"{checked} figures checked in {', '.join(in_pages)}, {bad} wrong")
    if bad:
        print(f"to take the measured ones: {' '.join(sys.argv[:4])} --update, then read the "
              "text around them again")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
