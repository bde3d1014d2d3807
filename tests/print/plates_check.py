#!/usr/bin/env python3
"""Every ink a print job announces and its PDF paints has a plate in the job.

plates_check.py [--jobs N] [--ppi N] [--level2] PDFHOST GS FILE_OR_FOLDER...

Each PDF is printed by pdfhost's headless job (open, the palette, --print-ps);
Ghostscript's tiffsep device renders the PDF and the job at a low resolution,
and lists each plate that carries ink on each page. An ink the comment block
announces, that the PDF paints on a page, must carry ink on that page of the
job too. The composite of the job (tiffsep's CMYK page) must look like the
PDF's: on each page, at most a small share of small blocks of pixels differs
by more than a tolerance in any of C, M, Y or K.

With --level2 the job is LanguageLevel 2: an ink it loses must be named on
pdfhost's standard error instead, and the composite is not compared.

Exit status 0 when every file passes; 1 with one line per fault otherwise.
"""

import argparse
import concurrent.futures
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

GS_SECONDS = 300
PDFHOST_SECONDS = 300
# The composite is compared in blocks of BLOCK x BLOCK pixels: a block differs
# when the mean of one of its inks moves by more than BLOCK_TOLERANCE of 255;
# a page fails when more than PAGE_SHARE of its blocks differ. Ghostscript
# draws the PDF's glyphs and edges, in the job Poppler's fonts and paths, a
# pixel apart here and there; a flattened page is antialiased.
BLOCK = 2
BLOCK_TOLERANCE = 64
PAGE_SHARE = 0.08


# Files that fail for a known reason not fixed here, with the reason; only in
# the mode named.
KNOWN_FAILURES = {
    ("level2", "pdfjs__issue6127.pdf"):
        "Poppler's LanguageLevel 2 job of its CID fonts stops Ghostscript (rangecheck in xyshow)",
}
# Files whose composite differs for a reason that is not a lost or misplaced
# plate, with the reason; their plates are still checked.
NO_ICC = ("a flattened page: Debian's MuPDF has no colour management, so its RGB and ICC "
          "colours (and the process equivalents of spot inks with such alternates) go to CMYK "
          "by plain formulas where Ghostscript converts the PDF's through ICC profiles")
KNOWN_COMPOSITE = {
    "texlive-fonts-extra-doc__BIA_AtkinsonHyerlegible-Specimen_200210.pdf": NO_ICC,
    "texlive-publishers-doc__beamerthemeuantwerpenuserguide.pdf": NO_ICC,
    "pdflib__with_annots.pdf": NO_ICC,
    "texlive-latex-extra-doc__spotcolor_readme.pdf":
        "page 6: Ghostscript's PDF interpreter leaves out the page's background colour, which "
        "Poppler, and so the job, paints (as before any flattening)",
    "defs_devicen.pdf":
        "its DeviceN tint transform takes one input for two colorants, which Ghostscript and "
        "Poppler read otherwise",
}


def read_tiff(path):
    """(width, height, samples per pixel, bytes) of an uncompressed TIFF."""
    with open(path, "rb") as f:
        d = f.read()
    e = "<" if d[:2] == b"II" else ">"
    off = struct.unpack(e + "I", d[4:8])[0]
    n = struct.unpack(e + "H", d[off : off + 2])[0]
    tags = {}
    for i in range(n):
        entry = d[off + 2 + 12 * i : off + 14 + 12 * i]
        tag, typ, count = struct.unpack(e + "HHI", entry[:8])
        size = {3: 2, 4: 4}.get(typ, 1)
        fmt = {3: "H", 4: "I"}.get(typ, "B")
        if count * size <= 4:
            raw = entry[8 : 8 + count * size]
        else:
            at = struct.unpack(e + "I", entry[8:12])[0]
            raw = d[at : at + count * size]
        tags[tag] = list(struct.unpack(e + fmt * count, raw))
    data = b"".join(d[o : o + c] for o, c in zip(tags[273], tags[279]))
    return tags[256][0], tags[257][0], tags.get(277, [1])[0], data


PLATE = re.compile(rb"^p(\d{4})\((.*)\)\.tif$", re.S)
PAGE = re.compile(rb"^p(\d{4})\.tif$")


def render(gs, device, source, folder, ppi):
    os.makedirs(folder, exist_ok=True)
    return subprocess.run(
        [gs, "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", f"-sDEVICE={device}", f"-r{ppi}",
         "-sCompression=none", "-dMaxSpots=58", "-dNOINTERPOLATE",
         "-sOutputFile=" + os.path.join(folder, "p%04d.tif"), source],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=GS_SECONDS).returncode


def separate(gs, source, folder, ppi):
    """Renders `source` with tiffsep into `folder`: (status, {(page, inked plate name)}, {page: composite}).

    The composite is a CMYK device's page (tiff32nc), where every colour space
    goes through its own alternate: tiffsep's composite shows a DeviceN ink
    only when it can find a process equivalent for it apart from the tint
    transform, which a PDF's DeviceN space gives it and a job's does not."""
    status = render(gs, "tiffsep", source, folder, ppi)
    inked = set()
    for name in os.listdir(os.fsencode(folder)):
        path = os.path.join(os.fsencode(folder), name)
        m = PLATE.match(name)
        if m and any(b != 255 for b in read_tiff(path)[3]):
            inked.add((int(m.group(1)), m.group(2)))
        os.remove(path)
    render(gs, "tiff32nc", source, folder, ppi)
    pages = {}
    for name in os.listdir(os.fsencode(folder)):
        path = os.path.join(os.fsencode(folder), name)
        if PAGE.match(name):
            pages[int(PAGE.match(name).group(1))] = read_tiff(path)
        os.remove(path)
    return status, inked, pages


def announced(job):
    """The inks of the job's spot comment block, as bytes."""
    with open(job, "rb") as f:
        text = f.read()
    begin = text.find(b"%%****Begin SpotComments ****")
    end = text.find(b"%%****End SpotComments ****", begin)
    if begin < 0 or end < 0:
        return set()
    names = set()
    for line in text[begin:end].split(b"\r"):
        if line.startswith(b"%%DocumentCustomColors: (") or line.startswith(b"%%+ ("):
            names.add(line[line.index(b"(") + 1 : line.rindex(b")")])
    return names


def composite_faults(pdf_pages, job_pages):
    faults = []
    for page, (w, h, spp, data) in sorted(pdf_pages.items()):
        if page not in job_pages:
            faults.append(f"page {page} missing from the job")
            continue
        jw, jh, jspp, jdata = job_pages[page]
        if (jw, jh, jspp) != (w, h, spp):
            continue  # another paper size: the job centres the page on the first one's
        if data == jdata:
            continue
        differ = blocks = 0
        row = w * spp
        for by in range(0, h - BLOCK + 1, BLOCK):
            for bx in range(0, w - BLOCK + 1, BLOCK):
                blocks += 1
                for c in range(spp):
                    sa = sb = 0
                    for y in range(by, by + BLOCK):
                        at = y * row + bx * spp + c
                        sa += sum(data[at : at + BLOCK * spp : spp])
                        sb += sum(jdata[at : at + BLOCK * spp : spp])
                    if abs(sa - sb) > BLOCK_TOLERANCE * BLOCK * BLOCK:
                        differ += 1
                        break
        if blocks and differ > PAGE_SHARE * blocks:
            faults.append(f"page {page}: {100.0 * differ / blocks:.1f} % of the composite differs")
    return faults


def check(pdfhost, gs, pdf, ppi, level2, work):
    """(file, fault lines, note) for one PDF."""
    job = os.path.join(work, "job.ps")
    run = subprocess.run(
        [pdfhost, "--headless", *(["--ps-level", "2"] if level2 else []), "--open", pdf,
         "--menu", "Extensions/TLVA:SpotColor", "--print-ps", job],
        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=PDFHOST_SECONDS,
        env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
    why = run.stderr.decode(errors="replace").strip()
    if run.returncode == 1 and why.startswith("pdfhost: cannot open "):
        return pdf, [], "cannot be opened: " + why[:200]  # the hostile corpus checks those
    if run.returncode != 0 or not os.path.exists(job):
        return pdf, [f"not printed (status {run.returncode}): {why[:200]}"], ""
    inks = announced(job)
    if not inks:
        return pdf, [], "no ink announced"
    _, painted, pdf_pages = separate(gs, pdf, os.path.join(work, "pdf"), ppi)
    status, kept, job_pages = separate(gs, job, os.path.join(work, "job"), ppi)
    faults = []
    if status != 0:
        faults.append(f"Ghostscript fails on the job (status {status})")
    named = set()
    for line in run.stderr.split(b"\n"):
        m = re.search(rb"prints ink (.*) in process colours", line)
        if m:
            named.add(m.group(1))
    lost = {}
    for page, ink in sorted(painted - kept):
        if ink in inks and ink not in named:
            lost.setdefault(ink, []).append(page)
    if lost:
        faults.append("plates lost: " + ", ".join(
            f"{ink.decode('latin-1')} (page{'s' if len(pages) > 1 else ''} "
            f"{', '.join(map(str, pages[:5]))}{'...' if len(pages) > 5 else ''})"
            for ink, pages in sorted(lost.items())))
    if not level2:
        composite = composite_faults(pdf_pages, job_pages)
        known = KNOWN_COMPOSITE.get(os.path.basename(pdf))
        if known:
            if composite:
                print(f"{pdf}: composite differs, known: {known}: " + "; ".join(composite))
            return pdf, faults, "composite known to differ"
        faults += composite
    painted_inks = {ink for _, ink in painted} & inks
    return pdf, faults, f"{len(painted_inks)} painted inks of {len(inks)} announced"


# Files left out, with the reason: nothing to check and long to print.
SKIPPED = {
    "pages_long.pdf": "15,001 pages without ink, made for the long document's scan question",
}


def files(args):
    out = []
    for a in args:
        if os.path.isdir(a):
            for top, _, names in sorted(os.walk(a)):
                out += [os.path.join(top, n) for n in sorted(names) if n.endswith(".pdf")]
        else:
            out.append(a)
    for f in out:
        if os.path.basename(f) in SKIPPED:
            print(f"{f}: left out: {SKIPPED[os.path.basename(f)]}")
    return [f for f in out if os.path.basename(f) not in SKIPPED]


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--jobs", type=int, default=4)
    p.add_argument("--ppi", type=int, default=24)
    p.add_argument("--level2", action="store_true")
    p.add_argument("--verbose", action="store_true")
    p.add_argument("pdfhost")
    p.add_argument("gs")
    p.add_argument("inputs", nargs="+")
    a = p.parse_args()
    todo = files(a.inputs)
    failed = 0
    with tempfile.TemporaryDirectory() as tmp:
        def one(i, pdf):
            work = os.path.join(tmp, str(i))
            os.makedirs(work)
            try:
                return check(a.pdfhost, a.gs, pdf, a.ppi, a.level2, work)
            except subprocess.TimeoutExpired:
                return pdf, ["timed out"], ""
            finally:
                shutil.rmtree(work, ignore_errors=True)

        with concurrent.futures.ThreadPoolExecutor(a.jobs) as pool:
            for pdf, faults, note in pool.map(lambda x: one(*x), enumerate(todo)):
                known = KNOWN_FAILURES.get(("level2" if a.level2 else "level3", os.path.basename(pdf)))
                if faults and known:
                    print(f"{pdf}: known failure: {known}")
                    continue
                for f in faults:
                    print(f"{pdf}: {f}")
                if a.verbose and not faults:
                    print(f"{pdf}: ok ({note})")
                failed += bool(faults)
    print(f"{len(todo)} files, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
