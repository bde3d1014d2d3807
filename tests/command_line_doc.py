#!/usr/bin/env python3
"""The written command line and pdfhost's usage name the same options.

command_line_doc.py PDFHOST DOC

DOC (docs/command-line.md) is where the command line is written: its first
code block is the synopsis, and the first column of its table of actions
gives each action as it is called (`--open FILE`). pdfhost prints its usage
with any usage error (--help is none of its options): a line "usage: ..."
and a line "actions: A, B, ...". The synopsis must be the usage line, and
the actions the table gives exactly those of the actions line, so neither
can gain or lose an option alone.
"""

import os
import re
import subprocess
import sys


def written(doc):
    with open(doc, encoding="utf-8") as f:
        text = f.read()
    block = re.search(r"^```\n(.*?)^```", text, re.S | re.M)
    synopsis = " ".join(block.group(1).split()) if block else ""
    actions = set()
    table = re.search(r"^\| action \| effect \|\n\|[-|]+\|\n((?:\|.*\n)+)", text, re.M)
    for row in (table.group(1).splitlines() if table else []):
        first = re.split(r"(?<!\\)\|", row)[1]
        actions |= {" ".join(code.replace("\\|", "|").split())
                    for code in re.findall(r"`([^`]+)`", first)}
    return synopsis, actions


def main():
    if len(sys.argv) != 3:
        print("usage: command_line_doc.py PDFHOST DOC")
        return 2
    pdfhost, doc = sys.argv[1:]
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    run = subprocess.run([pdfhost, "--help"], capture_output=True, text=True, timeout=60,
                         env=env)
    usage = dict(line.split(": ", 1) for line in run.stderr.splitlines()
                 if line.startswith(("usage: ", "actions: ")))
    bad = 0
    if run.returncode != 2 or set(usage) != {"usage", "actions"}:
        print(f"FAIL: pdfhost --help gave status {run.returncode} and no usage:\n{run.stderr}")
        return 1
    synopsis, actions = written(doc)
    if synopsis != " ".join(usage["usage"].split()):
        bad += 1
        print(f"FAIL: {doc}'s synopsis is\n  {synopsis}\nand pdfhost's usage\n  {usage['usage']}")
    printed = {" ".join(a.split()) for a in usage["actions"].split(", ")}
    for action in sorted(printed - actions):
        bad += 1
        print(f"FAIL: pdfhost's usage has {action}, which {doc}'s table of actions has not")
    for action in sorted(actions - printed):
        bad += 1
        print(f"FAIL: {doc}'s table of actions has {action}, which pdfhost's usage has not")
    print(f"{len(printed)} actions and the synopsis compared, {bad} wrong")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
