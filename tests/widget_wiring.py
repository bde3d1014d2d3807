#!/usr/bin/env python3
"""Parents wire their children: within one folder of the plug-in, only the
files of the dialog (and of the folder's operations) know the dialog.

    widget_wiring.py ROOT FOLDER --owner FILE ... --header HEADER ...
                     --name NAME ... [--functions-of HEADER --prefix PREFIX]

Every source file of ROOT/FOLDER other than the owners must not include any
HEADER, nor name any NAME (the dialog's class, its process-wide pointer),
nor any function that the --functions-of header declares whose name starts
with PREFIX (the folder's operations, which only a dialog calls). Comments
do not count. Exits 1, naming each file, line and what it names, when a
file does.
"""
import argparse
import pathlib
import re
import sys


def strip_comments(text):
    """The text with its comments blanked, lines kept where they were."""

    def blank(match):
        return re.sub(r"[^\n]", " ", match.group(0))

    return re.sub(r"//[^\n]*|/\*.*?\*/", blank, text, flags=re.S)


def declared_functions(header, prefix):
    """The functions `header` declares whose names start with `prefix`."""
    code = strip_comments(header.read_text())
    pattern = r"^[A-Za-z_][\w:<>]*[\s\*&]+(" + re.escape(prefix) + r"\w*)\s*\("
    return sorted(set(re.findall(pattern, code, flags=re.M)))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("root", type=pathlib.Path)
    parser.add_argument("folder")
    parser.add_argument("--owner", action="append", default=[])
    parser.add_argument("--header", action="append", default=[])
    parser.add_argument("--name", action="append", default=[])
    parser.add_argument("--functions-of")
    parser.add_argument("--prefix")
    args = parser.parse_args()

    folder = args.root / args.folder
    names = list(args.name)
    if args.functions_of:
        functions = declared_functions(args.root / args.functions_of, args.prefix)
        if not functions:
            print(f"{args.functions_of}: no function named {args.prefix}... found")
            return 1
        names += functions
    children = sorted(
        p for p in folder.iterdir()
        if p.suffix in (".h", ".cc") and p.name not in args.owner)
    if not children or not all((folder / o).exists() for o in args.owner):
        print(f"{folder}: the owners {args.owner} or the other files are missing")
        return 1

    includes = [re.compile(r'^\s*#\s*include\s*"' + re.escape(h) + '"') for h in args.header]
    uses = re.compile(r"\b(" + "|".join(map(re.escape, names)) + r")\b")
    faults = []
    for path in children:
        code = strip_comments(path.read_text())
        for number, line in enumerate(code.splitlines(), 1):
            where = f"{args.folder}/{path.name}:{number}"
            for header, include in zip(args.header, includes):
                if include.search(line):
                    faults.append(f"{where}: includes {header}")
            for name in uses.findall(line):
                faults.append(f"{where}: names {name}")
    for fault in faults:
        print(fault)
    if faults:
        print(f"only {', '.join(args.owner)} of {args.folder}/ may know the dialog; "
              "a child says what happened (its signals, or a callback its parent\n"
              "installs), and the parent connects it")
        return 1
    print(f"{len(children)} files of {args.folder}/ checked against {len(names)} names")
    return 0


if __name__ == "__main__":
    sys.exit(main())
