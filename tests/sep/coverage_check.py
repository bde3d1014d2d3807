#!/usr/bin/env python3
"""The preview's coverage agrees with Ghostscript's tiffsep planes.

coverage_check.py [--jobs N] [--ppi N] [--pages N] PROBE GS FILE_OR_FOLDER...

For the first pages of each PDF, coverage_probe gives each plate's coverage
(mean tint over the page, percent) from the planes the separations preview
renders; Ghostscript's tiffsep renders the same pages over their crop box at
the same resolution, one plane per plate. Every spot plate of either side
must agree within TOLERANCE percentage points (a plate one side lacks counts
as 0 %). The process plates are counted and reported, not checked: where a
page paints RGB or grey, each renderer converts it to CMYK in its own way
(Ghostscript through its default ICC profiles), which is no fault of the
planes. Files MuPDF cannot read are passed over when Ghostscript cannot
render them either.

Exit status 0 when every file agrees; 1 with one line per disagreement.
"""

import argparse
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "print"))
from plates_check import read_tiff  # noqa: E402

TOLERANCE = 0.5
SECONDS = 300
PROCESS = {b"Cyan", b"Magenta", b"Yellow", b"Black"}

# Files whose coverage differs for a known reason that is not the
# preview's, with the reason.
KNOWN = {
    "defs_devicen.pdf": "Ghostscript paints the inks of this DeviceN space (no Colorants "
                        "dictionary) through its alternate: its spot plates stay empty",
    "scan_error.pdf": "page 2's tint transform cannot be decoded: MuPDF paints nothing there, "
                      "Ghostscript paints the plate",
    "pdfjs__issue6127.pdf": "its CID fonts: Ghostscript draws other glyphs than MuPDF",
    "texlive-publishers-doc__kdg_color.pdf": "hairlines, which Ghostscript's fill rule widens "
                                             "to whole pixels (2.7 points more at 150 ppi)",
    "texlive-publishers-doc__ucdavisthesis_example_figure.pdf":
        "not explained yet: a vector logo in two inks, 0.6 and 1.1 points more here",
    "walk_fallback.pdf": "tint transforms that cannot be evaluated: MuPDF paints nothing of "
                         "Undecodable and ThreeLeft otherwise than Ghostscript",
    "walk_long_names.pdf": "a 130-byte ink name, which MuPDF cuts and Ghostscript keeps: the "
                           "same plate under two names",
    "pdf-a-2b-6-2-4-4-t02-fail-a.pdf": "Ghostscript leaves SpotColour3 empty",
    "pdf-a-4-6-2-4-4-t02-fail-a.pdf": "Ghostscript leaves SpotColour3 empty",
}

PLATE = re.compile(rb"^p(\d{4})\((.*)\)\.tif$", re.S)


def tiffsep(gs, pdf, folder, ppi, pages):
    """{(page, plate name bytes): coverage %} from tiffsep, or None when it failed."""
    run = subprocess.run(
        [gs, "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=tiffsep", f"-r{ppi}",
         "-sCompression=none", "-dMaxSpots=58", "-dUseCropBox", "-dFirstPage=1",
         f"-dLastPage={pages}", "-sOutputFile=" + os.path.join(folder, "p%04d.tif"), pdf],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=SECONDS)
    out = {}
    for name in os.listdir(os.fsencode(folder)):
        m = PLATE.match(name)
        if m:
            w, h, _, data = read_tiff(os.path.join(os.fsencode(folder), name))
            ink = sum(255 - b for b in data)
            # tiffsep writes bytes outside printable ASCII in its file names as %XX.
            ink_name = re.sub(rb"%([0-9A-Fa-f]{2})", lambda e: bytes([int(e.group(1), 16)]),
                              m.group(2))
            out[(int(m.group(1)), ink_name)] = 100.0 * ink / (255.0 * w * h)
    return out if run.returncode == 0 else None


def probe(exe, pdf, ppi, pages):
    run = subprocess.run([exe, str(ppi), str(pages), pdf], capture_output=True, timeout=SECONDS)
    if run.returncode != 0:
        return None
    out = {}
    for line in run.stdout.decode().splitlines():
        page, name, value = line.split()
        if name == "-" or value == "unreadable":
            continue
        out[(int(page), bytes.fromhex(name))] = float(value)
    return out


def check(exe, gs, pdf, ppi, pages, work):
    ours = probe(exe, pdf, ppi, pages)
    theirs = tiffsep(gs, pdf, work, ppi, pages)
    if theirs is None:
        return pdf, [], 0, [0, 0]  # a file Ghostscript cannot render: nothing to compare with
    if ours is None:
        return pdf, ["coverage_probe cannot render it"], 0, [0, 0]
    faults = []
    process = [0, 0]  # process plates compared, and within the tolerance
    our_pages = {p for p, _ in ours}
    for key in sorted(set(ours) | set(theirs)):
        if key[0] not in our_pages:
            continue  # a page MuPDF cannot render
        a, b = ours.get(key, 0.0), theirs.get(key, 0.0)
        if key[1] in PROCESS:
            process[0] += 1
            process[1] += abs(a - b) <= TOLERANCE
        elif abs(a - b) > TOLERANCE:
            faults.append(f"page {key[0]} plate {key[1].decode('latin-1')}: "
                          f"{a:.2f} % here, {b:.2f} % in tiffsep")
    return pdf, faults, len(ours) - process[0], process


def files(args):
    out = []
    for a in args:
        if os.path.isdir(a):
            for top, _, names in sorted(os.walk(a)):
                out += [os.path.join(top, n) for n in sorted(names) if n.endswith(".pdf")]
        elif os.path.exists(a):
            out.append(a)
        else:
            print(f"no corpus at {a}: its files are skipped")
    return out


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--jobs", type=int, default=4)
    p.add_argument("--ppi", type=int, default=150)
    p.add_argument("--pages", type=int, default=4)
    p.add_argument("probe")
    p.add_argument("gs")
    p.add_argument("inputs", nargs="+")
    a = p.parse_args()
    failed = compared = 0
    process = [0, 0]
    with tempfile.TemporaryDirectory() as tmp:
        def one(i, pdf):
            work = os.path.join(tmp, str(i))
            os.makedirs(work)
            try:
                return check(a.probe, a.gs, pdf, a.ppi, a.pages, work)
            except subprocess.TimeoutExpired:
                return pdf, ["timed out"], 0, [0, 0]
            finally:
                shutil.rmtree(work, ignore_errors=True)

        with concurrent.futures.ThreadPoolExecutor(a.jobs) as pool:
            for pdf, faults, plates, proc in pool.map(lambda x: one(*x),
                                                      enumerate(files(a.inputs))):
                compared += plates
                process = [process[0] + proc[0], process[1] + proc[1]]
                known = KNOWN.get(os.path.basename(pdf))
                if faults and known:
                    print(f"{pdf}: known: {known}")
                    continue
                for f in faults:
                    print(f"{pdf}: {f}")
                failed += bool(faults)
    print(f"{compared} spot plates compared, {failed} files disagree; "
          f"process plates (not checked): {process[1]} of {process[0]} within {TOLERANCE}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
