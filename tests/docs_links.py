#!/usr/bin/env python3
"""The links of the README and docs/ lead somewhere.

docs_links.py SOURCE_DIR

Every link of SOURCE_DIR's README.md and docs/*.md to a local file must name
a file that exists, and one with "#heading" a heading of that page (as the
rendered page makes heading anchors: lower case, punctuation left out,
blanks as hyphens, a repeated heading numbered -1, -2, ...). Every page of
docs/ must be reached from the README, through the pages' links. Links
inside code (fenced blocks and `spans`) are text, not links; links to other
sites are not followed.
"""

import glob
import os
import re
import sys

LINK = re.compile(r"\[[^\]]*\]\(([^)\s]+)\)")
HEADING = re.compile(r"^(#{1,6})\s+(.*?)\s*#*\s*$")
FENCE = re.compile(r"^\s*(```|~~~)")


def prose_lines(text, spans=False):
    """The lines outside fenced code, their inline code spans blanked unless
    `spans` (a heading's code is part of its anchor)."""
    fenced = False
    for line in text.split("\n"):
        if FENCE.match(line):
            fenced = not fenced
            yield ""
            continue
        if fenced:
            yield ""
        elif spans:
            yield line
        else:
            yield re.sub(r"`[^`]*`", lambda m: "`" + " " * (len(m.group(0)) - 2) + "`", line)


def anchor(heading, seen):
    slug = re.sub(r"[^\w\- ]", "", heading.strip().lower().replace("`", "")).replace(" ", "-")
    n = seen.get(slug, 0)
    seen[slug] = n + 1
    return slug if n == 0 else f"{slug}-{n}"


def anchors(path):
    seen, found = {}, set()
    with open(path, encoding="utf-8") as f:
        for line in prose_lines(f.read(), spans=True):
            m = HEADING.match(line)
            if m:
                found.add(anchor(m.group(2), seen))
    return found


def main():
    if len(sys.argv) != 2 or not os.path.isdir(sys.argv[1]):
        print("usage: docs_links.py SOURCE_DIR")
        return 2
    source = os.path.abspath(sys.argv[1])
    readme = os.path.join(source, "README.md")
    docs = sorted(glob.glob(os.path.join(source, "docs", "*.md")))
    bad = count = 0
    links = {}  # page -> the local Markdown pages it links to
    for page in [readme] + docs:
        rel = os.path.relpath(page, source)
        links[page] = set()
        with open(page, encoding="utf-8") as f:
            lines = list(prose_lines(f.read()))
        for number, line in enumerate(lines, 1):
            for target in LINK.findall(line):
                if re.match(r"[a-z][a-z0-9+.-]*:", target):  # another site, mail
                    continue
                count += 1
                path, _, fragment = target.partition("#")
                where = os.path.normpath(os.path.join(os.path.dirname(page), path)) if path \
                    else page
                if not os.path.exists(where):
                    bad += 1
                    print(f"FAIL: {rel}:{number}: {target}: no such file")
                    continue
                if where.endswith(".md"):
                    links[page].add(where)
                if fragment and (not where.endswith(".md") or fragment not in anchors(where)):
                    bad += 1
                    print(f"FAIL: {rel}:{number}: {target}: no heading #{fragment} there")
    reached, todo = {readme}, [readme]
    while todo:
        for target in links.get(todo.pop(), ()):
            if target not in reached:
                reached.add(target)
                todo.append(target)
    for page in docs:
        if page not in reached:
            bad += 1
            print(f"FAIL: {os.path.relpath(page, source)} is not reached from the README")
    print(f"{count} links checked in README.md and {len(docs)} pages of docs/, {bad} wrong")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
