#!/usr/bin/env python3
"""--coverage: the ink report's coverage against Ghostscript's tiffsep planes.

coverage_report.py PDFHOST GS SCHEMA FILE.pdf...

Each file's report at PPI (valid by the schema) must give every page, and
each ink's coverage within TOLERANCE percentage points of the plane
tiffsep renders for it at the same resolution (an ink one side lacks
counts as 0 %); with the stored arrangement untouched each plate is its
own ink, and a plate the page leaves blank is there at 0 %. Then the usage errors of --coverage: status 2, one line, and no
report written.
"""

import json
import os
import subprocess
import sys
import tempfile

import jsonschema

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "sep"))
from coverage_check import tiffsep  # noqa: E402

PPI = 72
TOLERANCE = 0.5
SECONDS = 300


PROCESS = {"Cyan", "Magenta", "Yellow", "Black"}
MAX_NAME = 127


def coverage_inks(pages):
    return {k for p in pages for k in p["inks"]}


def report_of(pdfhost, args, tmp):
    env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(tmp, "config"))
    return subprocess.run([pdfhost, "--headless"] + args, capture_output=True, env=env,
                          timeout=SECONDS)


def check_file(pdfhost, gs, validator, pdf):
    faults = []
    with tempfile.TemporaryDirectory() as tmp:
        run = report_of(pdfhost, [pdf, "--coverage", str(PPI), "--ink-report", "-"], tmp)
        if run.returncode != 0:
            return [f"status {run.returncode}: {run.stderr.decode('latin-1').strip()}"]
        report = json.loads(run.stdout.decode("utf-8"))
        for e in validator.iter_errors(report):
            faults.append(f"not valid: {e.message} at {list(e.path)}")
        coverage = report.get("coverage", {})
        if coverage.get("ppi") != PPI:
            faults.append(f"ppi {coverage.get('ppi')!r}")
        pages = coverage.get("pages", [])
        if [p["page"] for p in pages] != list(range(1, report["pages"] + 1)):
            faults.append(f"pages {[p['page'] for p in pages]!r} of {report['pages']}")
        known = {ink["name"] for ink in report.get("inks", [])} | PROCESS | set(coverage_inks(pages))
        planes = os.path.join(tmp, "planes")
        os.mkdir(planes)
        theirs = tiffsep(gs, pdf, planes, PPI, report["pages"])
        if theirs is None:
            return faults + ["Ghostscript cannot render it"]
        # A name longer than a PDF name may be (127 bytes) is reported by its
        # first 127 bytes; Ghostscript keeps it whole.
        theirs = {(p, ink[:MAX_NAME]): v for (p, ink), v in theirs.items()}
        for page in pages:
            n = page["page"]
            ours = {k.encode("utf-8"): v for k, v in page["inks"].items()}
            names = set(ours) | {ink for (p, ink) in theirs if p == n}
            for ink in sorted(names):
                a, b = ours.get(ink, 0.0), theirs.get((n, ink), 0.0)
                if abs(a - b) > TOLERANCE:
                    faults.append(f"page {n} {ink!r}: {a:.2f} % here, {b:.2f} % in tiffsep")
            # Every arranged plate is listed, those the page leaves blank at 0,
            # and each is a process plate or an ink of the report, its name whole.
            if any(v != page["inks"].get(k, 0.0) for k, v in page["plates"].items()) or \
                    not set(page["inks"]) <= set(page["plates"]) or \
                    not set(page["plates"]) <= known:
                faults.append(f"page {n}: plates {page['plates']!r} but inks {page['inks']!r}")
            if page["tac_max"] > 100.0 * len(page["plates"]):
                faults.append(f"page {n}: tac_max {page['tac_max']}")
    return faults


def check_usage(pdfhost, pdf):
    faults = []
    for args, says in (
        (["--coverage"], "--coverage needs an argument"),
        (["--coverage", "0"], "--coverage takes a resolution from 1 to 600, not 0"),
        (["--coverage", "601"], "--coverage takes a resolution from 1 to 600, not 601"),
        (["--coverage", "72dpi"], "--coverage takes a resolution from 1 to 600, not 72dpi"),
    ):
        with tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, "report.json")
            run = report_of(pdfhost, [pdf, "--ink-report", out] + args, tmp)
            err = run.stderr.decode("latin-1").splitlines()
            if run.returncode != 2 or not err or says not in err[0] or os.path.exists(out):
                faults.append(f"{args!r}: status {run.returncode}, {err!r}")
    return faults


def main():
    pdfhost, gs, schema_path = sys.argv[1:4]
    with open(schema_path, encoding="utf-8") as f:
        schema = json.load(f)
    validator = jsonschema.validators.validator_for(schema)(schema)
    faults = []
    for pdf in sys.argv[4:]:
        faults += [f"{os.path.basename(pdf)}: {f}" for f in check_file(pdfhost, gs, validator, pdf)]
    faults += [f"usage: {f}" for f in check_usage(pdfhost, sys.argv[4])]
    for f in faults:
        print("FAIL", f)
    print(f"{len(sys.argv) - 4} files, {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
