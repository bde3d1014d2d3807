#!/usr/bin/env python3
"""Inks whose colour space Poppler refuses or cannot evaluate keep their plates.

refused_spaces.py PDFHOST GS FIXTURE_DIR

Each case's fixture is printed by pdfhost's headless job at LanguageLevel 3
and 2: Ghostscript must read the whole job, and its tiffsep must give the
ink a plate with ink on its page (at level 2 a DeviceN ink may instead be
named as printed in process colours); the print leaves the fixture as it was.
Exit status 0 when every case passes; 1 with one line per fault otherwise.
"""

import hashlib
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from plates_check import read_tiff  # noqa: E402

# (fixture, ink, page): tint transforms whose data do not inflate, that
# Poppler cannot read, that leave too few values; a DeviceN whose Colorants
# holds itself.
CASES = [
    ("walk_fallback.pdf", "Undecodable", 1),
    ("walk_fallback.pdf", "ThreeLeft", 1),
    ("scan_error.pdf", "Broken", 2),
    ("colorants_loop.pdf", "Gold", 1),
]


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def main():
    pdfhost, gs, fixtures = sys.argv[1:4]
    faults = []
    with tempfile.TemporaryDirectory() as tmp:
        for level in ("3", "2"):
            for name, ink, page in CASES:
                pdf = os.path.join(fixtures, name)
                before = digest(pdf)
                job = os.path.join(tmp, "job.ps")
                run = subprocess.run(
                    [pdfhost, "--headless", "--ps-level", level, "--open", pdf, "--menu",
                     "Extensions/TLVA:SpotColor", "--print-ps", job],
                    stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=300,
                    env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
                case = f"{name} {ink} (level {level})"
                if run.returncode != 0:
                    faults.append(f"{case}: not printed (status {run.returncode})")
                    continue
                if digest(pdf) != before:
                    faults.append(f"{case}: the print changed the document's file")
                out = os.path.join(tmp, "sep")
                os.makedirs(out, exist_ok=True)
                # The composite goes through each tint transform, the plates
                # do not: both must read the whole job.
                for device in ("tiff32nc", "tiffsep"):
                    status = subprocess.run(
                        [gs, "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", f"-sDEVICE={device}",
                         "-r24", "-sCompression=none",
                         "-sOutputFile=" + os.path.join(out, "p%04d.tif"), job],
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                        timeout=300).returncode
                    if status != 0:
                        faults.append(f"{case}: Ghostscript's {device} fails on the job "
                                      f"(status {status})")
                plate = os.path.join(out, f"p{page:04d}({ink}).tif")
                if f"prints ink {ink} in process colours".encode() in run.stderr:
                    if level == "3":
                        faults.append(f"{case}: printed in process colours")
                elif not os.path.exists(plate):
                    faults.append(f"{case}: no plate on page {page}")
                elif all(b == 255 for b in read_tiff(plate)[3]):
                    faults.append(f"{case}: the plate of page {page} is blank")
                for f in os.listdir(out):
                    os.remove(os.path.join(out, f))
    for f in faults:
        print(f)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
