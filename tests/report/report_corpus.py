#!/usr/bin/env python3
"""The ink report of every fixture and every third-party file, checked.

report_corpus.py PDFHOST SCHEMA FIXTURES CORPUS

Each file is opened in a pdfhost run of its own (its own settings folder),
which writes the ink report before the palette opens (a fresh scan), then
opens the palette, writes the report again (the palette's table) and prints
to PostScript, at LanguageLevel 3 and 2. A file that cannot be opened must
give status 1 and one line of error. For every other file both reports must
be valid against the JSON Schema (a real validator, python3-jsonschema), the
inks of each, the process plates left out, must be exactly the names of the
print job's comment block, in its order, byte for byte, and the inks each
warns a LanguageLevel 2 job paints in process colours exactly those the
LanguageLevel 2 print names, with the same pages, in its order.
"""

import concurrent.futures
import json
import os
import re
import subprocess
import sys
import tempfile

import jsonschema

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "corpus"))
from hostile_corpus import block_names  # noqa: E402

PER_FILE_SECONDS = 120


def inputs(fixtures, corpus):
    files = [os.path.join(fixtures, n) for n in sorted(os.listdir(fixtures)) if n.endswith(".pdf")]
    if os.path.isdir(corpus):
        for top, _, names in sorted(os.walk(corpus)):
            files += [os.path.join(top, n) for n in sorted(names)]
    else:
        print(f"no third-party corpus at {corpus}: its files are skipped")
    return [f for f in files if os.path.isfile(f)]


def text_of(raw):
    """The name as the report spells it: UTF-8 when valid, else byte by byte."""
    try:
        return raw.decode("utf-8")
    except UnicodeDecodeError:
        return raw.decode("latin-1")


LEVEL2_WARNING = re.compile(r'The ink "(.*)" on page (\d+) would print in process colors in a '
                            r'LanguageLevel 2 job, not on its own plate\.')
LEVEL2_PRINTED = re.compile(rb"pdfhost: .*: LanguageLevel 2 prints ink (.*) in process colours, "
                            rb"not on its own plate \(page (\d+)\)")


def printed_in_process(err):
    """The (name as the report spells it, page) pairs a LanguageLevel 2 print
    names on standard error, in its order."""
    pairs = []
    for line in err.splitlines():
        m = LEVEL2_PRINTED.fullmatch(line)
        if m:
            raw = re.sub(rb"\\x([0-9A-F]{2})", lambda h: bytes([int(h.group(1), 16)]), m.group(1))
            pairs.append((text_of(raw), int(m.group(2))))
    return pairs


def check_report(validator, report, path, block, in_process):
    """What is wrong with one report; None when nothing is."""
    problems = sorted(validator.iter_errors(report), key=lambda e: list(e.path))
    if problems:
        return f"not valid: {problems[0].message} at {list(problems[0].path)}"
    if report["file"] != os.path.basename(path):
        return f"file {report['file']!r}"
    inks = [i for i in report["inks"] if i["kind"] != "process"]
    names = [bytes.fromhex(i["name_hex"]) for i in inks]
    if names != block:
        return f"inks {names!r} but the comment block names {block!r}"
    for ink, raw in zip(inks, names):
        if ink["name"] != text_of(raw):
            return f"name {ink['name']!r} for the bytes {raw!r}"
    warned = [(m.group(1), int(m.group(2))) for m in map(LEVEL2_WARNING.fullmatch,
                                                          report["warnings"]) if m]
    if warned != in_process:
        return f"warns of {warned!r} in process colours at level 2, the print names {in_process!r}"
    return None


def check(pdfhost, validator, path):
    """What is wrong with `path`; -1 for a file refused with one line, else
    the number of inks its report lists."""
    with tempfile.TemporaryDirectory() as tmp:
        fresh, table, job, job2 = (os.path.join(tmp, n)
                                   for n in ("fresh.json", "table.json", "job.ps", "job2.ps"))
        env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(tmp, "config"))
        try:
            run = subprocess.run(
                [pdfhost, "--headless", "--open", path, "--ink-report", fresh,
                 "--menu", "Extensions/TLVA:SpotColor", "--ink-report", table,
                 "--print-ps", job, "--ps-level", "2", "--print-ps", job2],
                capture_output=True, timeout=PER_FILE_SECONDS, env=env)
        except subprocess.TimeoutExpired:
            return f"no end within {PER_FILE_SECONDS} s"
        err = run.stderr.decode("latin-1").splitlines()
        lines = [l for l in err if not l.startswith("pdfhost: confirm:")]
        if run.returncode == 1 and len(lines) == 1 and lines[0].startswith("pdfhost: cannot open"):
            return -1
        if run.returncode != 0:
            return f"status {run.returncode}: {' / '.join(lines)}"
        with open(job, "rb") as f:
            listed = block_names(f.read())
        # The custom-colour list, then the same names in the CMYK lines.
        block = listed[: len(listed) // 2]
        if listed[len(listed) // 2 :] != block:
            return f"the comment block's two lists differ: {listed!r}"
        count = 0
        for which, report_path in (("fresh scan", fresh), ("palette", table)):
            with open(report_path, "rb") as f:
                report = json.loads(f.read().decode("utf-8"))
            fault = check_report(validator, report, path, block, printed_in_process(run.stderr))
            if fault:
                return f"{which}: {fault}"
            count = len(report["inks"])
        return count


def main():
    pdfhost, schema_path, fixtures, corpus = sys.argv[1:5]
    with open(schema_path, encoding="utf-8") as f:
        schema = json.load(f)
    cls = jsonschema.validators.validator_for(schema)
    cls.check_schema(schema)
    validator = cls(schema)
    files = inputs(fixtures, corpus)
    failures = refused = inks = 0
    with concurrent.futures.ThreadPoolExecutor(max(1, min(4, os.cpu_count() or 1))) as pool:
        for path, fault in pool.map(lambda f: (f, check(pdfhost, validator, f)), files):
            if isinstance(fault, int):
                refused += fault < 0
                inks += max(fault, 0)
            else:
                failures += 1
                print(f"FAIL {path}: {fault}")
    print(f"{len(files)} files: {refused} refused with one line, {inks} inks reported, "
          f"{failures} failing")
    return 1 if failures or not files else 0


if __name__ == "__main__":
    sys.exit(main())
