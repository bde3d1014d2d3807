#!/usr/bin/env python3
"""The content model's bounds on hostile pages, as whole processes beside
their floor, `mutool trace` (Debian's mupdf-tools) on the same pages.

    content_bounds_bench.py BUILD_DIR [--runs 3]

BUILD_DIR holds a Release build (pdfhost). Each case is a small file made
here whose page costs the most a careless reader can pay:
  parts:  /Contents names one stream of 1 MiB (compressed to a few KB)
          1,000 times;
  bomb:   one content stream that inflates to 2 GiB;
  pages:  40 pages of 100,000 paths each, every page's model built in one
          process (--dump-content 1 ... 40; mutool traces every page);
  widths: a composite font whose /W holds 20,000 ranges "0 65535 500";
  symbols: one form of 10 paths (a map's symbol) placed 10,000 times.
pdfhost runs `--headless --dump-content` without plug-ins, output to
/dev/null. Figures are medians of the runs: wall time and peak resident
memory (the kernel's count, from wait4). Prints per case both times, their
ratio, pdfhost's peak memory, and the targets (time within 3x the floor,
memory under 200 MB) met or missed. Exits 0 whatever the figures say; 1
when a run fails or mutool is missing.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import zlib

TIME_TARGET = 3.0
MEMORY_TARGET_MB = 200
TIMEOUT = 900
MIB = 1 << 20


def pdf(path, objects, root=1):
    """Writes objects (bytes, numbered from 1) as a PDF with a valid xref."""
    out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for i, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % i + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for off in offsets:
        out += b"%010d 00000 n \n" % off
    out += b"trailer\n<< /Size %d /Root %d 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (
        len(objects) + 1, root, xref)
    with open(path, "wb") as f:
        f.write(out)


def stream(data, extra=b"", deflate=True):
    if deflate:
        data = zlib.compress(data, 9)
        extra += b" /Filter /FlateDecode"
    return b"<< /Length %d%s >>\nstream\n" % (len(data), extra) + data + b"\nendstream"


def pages_tree(kids):
    return b"<< /Type /Pages /Kids [%s] /Count %d >>" % (
        b" ".join(b"%d 0 R" % k for k in kids), len(kids))


def page(parent, contents, resources=b"<< >>"):
    return b"<< /Type /Page /Parent %d 0 R /MediaBox [0 0 612 792] /Resources %s /Contents %s >>" % (
        parent, resources, contents)


# Mostly state changes that paint nothing, a path now and then.
def busy(size):
    line = b"q 0.5 g 1 0 0 1 0 0 cm Q\n"
    block = line * 99 + b"10 10 4 4 re f\n"
    return (block * (size // len(block) + 1))[:size]


def make_parts(path):
    data = busy(MIB)
    pdf(path, [b"<< /Type /Catalog /Pages 2 0 R >>", pages_tree([3]),
               page(2, b"[" + b"4 0 R " * 1000 + b"]"), stream(data)])


def make_bomb(path):
    chunk = busy(MIB)
    z = zlib.compressobj(9)
    parts = [z.compress(chunk) for _ in range(2048)]
    parts.append(z.flush())
    data = b"".join(parts)
    body = b"<< /Length %d /Filter /FlateDecode >>\nstream\n" % len(data) + data + b"\nendstream"
    pdf(path, [b"<< /Type /Catalog /Pages 2 0 R >>", pages_tree([3]), page(2, b"4 0 R"), body])


def make_pages(path):
    lines = []
    colours = [b"0.5 g", b"1 0 0 rg", b"0 0 0 1 k"]
    for i in range(100000):
        lines.append(b"%s %d %d 4 4 re f\n" % (colours[i % 3], (i * 7) % 590, (i * 13) % 770))
    content = stream(b"".join(lines))
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>", pages_tree(range(3, 43))]
    objects += [page(2, b"43 0 R") for _ in range(40)]
    objects.append(content)
    pdf(path, objects)


def make_widths(path):
    w = b"0 65535 500 " * 20000
    font = (b"<< /Type /Font /Subtype /Type0 /BaseFont /Cid /Encoding /Identity-H "
            b"/DescendantFonts [<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Cid "
            b"/CIDSystemInfo << /Registry (pdfhost) /Ordering (Identity) /Supplement 0 >> "
            b"/FontDescriptor << /Type /FontDescriptor /FontName /Cid /Flags 4 "
            b"/FontBBox [0 -200 1000 800] /ItalicAngle 0 /Ascent 800 /Descent -200 "
            b"/CapHeight 700 /StemV 80 >> /W [" + w + b"] >>] >>")
    text = b"BT /F1 12 Tf 72 700 Td <" + b"0041" * 200 + b"> Tj ET\n"
    pdf(path, [b"<< /Type /Catalog /Pages 2 0 R >>", pages_tree([3]),
               page(2, b"4 0 R", b"<< /Font << /F1 5 0 R >> >>"), stream(text * 50), font])


def make_symbols(path):
    symbol = b"".join(b"%d 0 2 2 re f\n" % (i * 3) for i in range(10))
    places = b"".join(b"q 1 0 0 1 %d %d cm /S Do Q\n" % ((i * 7) % 580, (i * 13) % 770)
                      for i in range(10000))
    form = stream(symbol, b" /Type /XObject /Subtype /Form /BBox [0 0 30 2]")
    pdf(path, [b"<< /Type /Catalog /Pages 2 0 R >>", pages_tree([3]),
               page(2, b"4 0 R", b"<< /XObject << /S 5 0 R >> >>"), stream(places), form])


def run_once(argv):
    start = time.monotonic()
    proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                            env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
    deadline = start + TIMEOUT
    while True:
        pid, status, usage = os.wait4(proc.pid, os.WNOHANG)
        if pid:
            break
        if time.monotonic() > deadline:
            proc.kill()
            os.wait4(proc.pid, 0)
            raise RuntimeError("timed out: " + " ".join(argv))
        time.sleep(0.002)
    seconds = time.monotonic() - start
    err = proc.stderr.read().decode(errors="replace")
    proc.stderr.close()
    code = os.waitstatus_to_exitcode(status)
    return seconds, usage.ru_maxrss, code, err


def median(argv, runs, allowed=(0,)):
    times, peaks = [], []
    for _ in range(runs):
        seconds, peak, code, err = run_once(argv)
        if code not in allowed:
            raise RuntimeError("%s exited %d: %s" % (" ".join(argv), code, err.strip()[:300]))
        times.append(seconds)
        peaks.append(peak)
    return statistics.median(times), statistics.median(peaks), err


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--runs", type=int, default=3)
    args = ap.parse_args()
    mutool = shutil.which("mutool")
    if not mutool:
        print("content_bounds_bench: mutool not found (Debian's mupdf-tools)")
        return 1
    pdfhost = os.path.join(args.build, "pdfhost")
    with tempfile.TemporaryDirectory() as tmp:
        noplug = os.path.join(tmp, "none")
        os.mkdir(noplug)
        cases = [("parts", make_parts, [1]), ("bomb", make_bomb, [1]),
                 ("pages", make_pages, list(range(1, 41))), ("widths", make_widths, [1]),
                 ("symbols", make_symbols, [1])]
        print("%-8s %10s %10s %8s %12s  %s" % ("case", "pdfhost s", "mutool s", "ratio",
                                                 "peak MB", "targets"))
        failed = False
        for name, make, pages in cases:
            path = os.path.join(tmp, name + ".pdf")
            make(path)
            ours = [pdfhost, "--plugins", noplug, "--headless", path]
            for p in pages:
                ours += ["--dump-content", str(p)]
            floor = [mutool, "trace", path] + ([",".join(map(str, pages))] if len(pages) < 40 else [])
            try:
                t, peak, err = median(ours, args.runs)
                ft, _, _ = median(floor, args.runs, allowed=(0, 1))
            except RuntimeError as e:
                print("%-8s failed: %s" % (name, e))
                failed = True
                continue
            mb = peak / 1024
            ratio = t / ft if ft > 0 else float("inf")
            met = "time %s, memory %s" % ("met" if ratio <= TIME_TARGET else "MISSED",
                                          "met" if mb < MEMORY_TARGET_MB else "MISSED")
            print("%-8s %10.2f %10.2f %8.2f %12.1f  %s" % (name, t, ft, ratio, mb, met))
            if err.strip():
                print("         " + err.strip().splitlines()[0])
        return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
