#!/usr/bin/env python3
"""Whole processes side by side: pdfhost's jobs beside the command-line tools
that do the same work on the same file, in one run.

    process_bench.py BUILD_DIR [--pages 1000,10000] [--runs 5] [--big-runs 3]

BUILD_DIR holds a Release build (pdfhost, plug_ins/, bench/make_big_pdf).
Each figure is the median of the runs: wall time and peak resident memory
of the whole process (the kernel's own count, from wait4). The documents
are the benchmarks' large documents: four Separation spaces a page, half
shared by every page and half the page's own, with type 2 and type 4 tint
transforms; the "objstm" variant packs its objects into object streams.

Prints, per job and size, the time, the floor's time and their ratio, the
growth from the smallest to the largest size, and the targets met or
missed. Beside them, the scan's own floor: QPDF alone walking the same
colour spaces and decoding the same functions (bench/scan_floor), the
least any scan on QPDF pays in time and memory, shown beside
`qpdf --json` and `pdftops -level3` (the job is LanguageLevel 3, as that is). Exits 0 whatever the figures say (it measures, it does not judge
the build); 1 when a job fails.
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

MENU = "Extensions/TLVA:SpotColor"
TIMEOUT = 600  # seconds a single run may take before the benchmark gives up

# Targets: (job, floor) ratio bounds at the largest size, and the growth bound.
TIME_TARGETS = {"open + scan": 1.5, "open + print": 1.5, "open + scan + print": 1.5,
                "print (object streams)": 2.0}
MEMORY_JOBS = ("open", "open + print", "print (object streams)", "open + scan",
               "open + scan + print")
MEMORY_TARGET = 1.5
GROWTH_TARGET = 11.0


def run_once(argv, out_path=None):
    """Runs argv to completion; returns (seconds, peak KiB)."""
    stdout = open(out_path, "wb") if out_path else subprocess.DEVNULL
    try:
        start = time.monotonic()
        proc = subprocess.Popen(argv, stdout=stdout, stderr=subprocess.PIPE,
                                env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
        deadline = start + TIMEOUT
        while True:
            pid, status, usage = os.wait4(proc.pid, os.WNOHANG)
            if pid:
                break
            if time.monotonic() > deadline:
                proc.kill()
                pid, status, usage = os.wait4(proc.pid, 0)
                raise RuntimeError("timed out: " + " ".join(argv))
            time.sleep(0.002)
        seconds = time.monotonic() - start
    finally:
        if out_path:
            stdout.close()
    err = proc.stderr.read().decode(errors="replace")
    proc.stderr.close()
    if os.waitstatus_to_exitcode(status) != 0:
        raise RuntimeError("failed (%d): %s\n%s" % (os.waitstatus_to_exitcode(status),
                                                    " ".join(argv), err))
    return seconds, usage.ru_maxrss


def measure(argv, runs, out_path=None):
    """Median seconds and median peak KiB over `runs` runs."""
    times, peaks = [], []
    for _ in range(runs):
        t, m = run_once(argv, out_path)
        times.append(t)
        peaks.append(m)
    return statistics.median(times), statistics.median(peaks)


def make_documents(build, tmp, sizes):
    tool = os.path.join(build, "bench", "make_big_pdf")
    docs = {}
    for pages in sizes:
        for variant, extra in (("plain", []), ("objstm", ["--object-streams"])):
            path = os.path.join(tmp, "big-%d-%s.pdf" % (pages, variant))
            subprocess.run([tool, str(pages), path] + extra, check=True)
            docs[(pages, variant)] = path
    return docs


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("build")
    ap.add_argument("--pages", default="1000,10000")
    ap.add_argument("--runs", type=int, default=5, help="runs per figure below 5,000 pages")
    ap.add_argument("--big-runs", type=int, default=3, help="runs per figure from 5,000 pages")
    args = ap.parse_args()
    sizes = [int(p) for p in args.pages.split(",")]
    args.build = os.path.abspath(args.build)
    host = os.path.join(args.build, "pdfhost")
    headless = [host, "--headless", "--open"]

    with tempfile.TemporaryDirectory(prefix="pdfhost-process-bench-") as tmp:
        docs = make_documents(args.build, tmp, sizes)
        ps = os.path.join(tmp, "out.ps")
        # job name -> (variant, our argv(file), floor name, floor argv(file))
        jobs = [
            ("open", "plain", lambda f: headless + [f],
             "qpdf --json --json-key=pages", lambda f: ["qpdf", "--json", "--json-key=pages", f]),
            ("open + scan", "plain", lambda f: headless + [f, "--menu", MENU],
             "qpdf --json --json-key=pages", lambda f: ["qpdf", "--json", "--json-key=pages", f]),
            ("open + print", "plain", lambda f: headless + [f, "--print-ps", ps],
             "pdftops", lambda f: ["pdftops", "-level3", f, ps]),
            ("open + scan + print", "plain",
             lambda f: headless + [f, "--menu", MENU, "--print-ps", ps],
             "pdftops", lambda f: ["pdftops", "-level3", f, ps]),
            ("print (object streams)", "objstm", lambda f: headless + [f, "--print-ps", ps],
             "pdftops", lambda f: ["pdftops", "-level3", f, ps]),
        ]
        results = {}  # (job, pages) -> dict
        for pages in sizes:
            runs = args.runs if pages < 5000 else args.big_runs
            # Memory floors: QPDF alone on the same file for an open and a
            # scan; QPDF and Poppler (pdftops) alone, together, for a print.
            qpdf_peak = {}
            for variant in ("plain", "objstm"):
                f = docs[(pages, variant)]
                qpdf_peak[variant] = measure(["qpdf", "--json", "--json-key=pages", f], 1)[1]
            scan_floor = [os.path.join(args.build, "bench", "scan_floor"), docs[(pages, "plain")]]
            st, sm = measure(scan_floor, runs)
            results[("scan floor", pages)] = dict(t=st, m=sm)
            for name, variant, ours, floor_name, floor in jobs:
                f = docs[(pages, variant)]
                t, m = measure(ours(f), runs)
                ft, fm = measure(floor(f), runs)
                poppler = fm if floor_name == "pdftops" else 0
                results[(name, pages)] = dict(t=t, m=m, ft=ft, fm=fm, floor=floor_name,
                                              mfloor=qpdf_peak[variant] + poppler)

        print("\nWhole processes, median of %d (below 5,000 pages) / %d runs; time in seconds, "
              "peak memory in MB\n" % (args.runs, args.big_runs))
        header = "%-24s %-30s" % ("job", "floor")
        for pages in sizes:
            header += " | %6d p: ours  floor  ratio" % pages
        header += " | growth"
        print(header)
        for name, _, _, floor_name, _ in jobs:
            line = "%-24s %-30s" % (name, floor_name)
            for pages in sizes:
                r = results[(name, pages)]
                line += " | %15.2f %6.2f %5.2fx" % (r["t"], r["ft"], r["t"] / r["ft"])
            growth = results[(name, sizes[-1])]["t"] / results[(name, sizes[0])]["t"]
            line += " | %5.1fx" % growth
            print(line)
        print()
        header = "%-24s %-30s" % ("peak memory", "floor")
        for pages in sizes:
            header += " | %6d p: ours  floor  ratio" % pages
        print(header)
        for name, _, _, floor_name, _ in jobs:
            fl = "QPDF" + (" + pdftops" if floor_name == "pdftops" else "")
            line = "%-24s %-30s" % (name, fl)
            for pages in sizes:
                r = results[(name, pages)]
                line += " | %15.1f %6.1f %5.2fx" % (r["m"] / 1024, r["mfloor"] / 1024,
                                                   r["m"] / r["mfloor"])
            print(line)

        print("\nThe scan's floor: QPDF alone walking the same colour spaces and decoding the "
              "same functions")
        for pages in sizes:
            f = results[("scan floor", pages)]
            jq = results[("open + scan", pages)]
            jp = results[("open + scan + print", pages)]
            print("  %6d p: %.2f s, %.1f MB = %.2fx the time and %.2fx the memory of "
                  "qpdf --json; %.2fx the time of pdftops; open + scan %.2fx it in time, %.2fx "
                  "in memory; open + scan + print %.2fx its time plus pdftops'"
                  % (pages, f["t"], f["m"] / 1024, f["t"] / jq["ft"], f["m"] / jq["mfloor"],
                     f["t"] / jp["ft"], jq["t"] / f["t"], jq["m"] / f["m"],
                     jp["t"] / (f["t"] + jp["ft"])))

        big = sizes[-1]
        print("\nTargets at %d pages:" % big)
        for name, bound in TIME_TARGETS.items():
            r = results[(name, big)]
            ratio = r["t"] / r["ft"]
            print("  %-24s time within %.1fx %-28s %5.2fx  %s"
                  % (name, bound, r["floor"], ratio, "met" if ratio <= bound else "MISSED"))
        for name in MEMORY_JOBS:
            r = results[(name, big)]
            ratio = r["m"] / r["mfloor"]
            print("  %-24s memory within %.1fx of its floor %15.2fx  %s"
                  % (name, MEMORY_TARGET, ratio, "met" if ratio <= MEMORY_TARGET else "MISSED"))
        if len(sizes) > 1:
            for name, _, _, _, _ in jobs:
                growth = results[(name, big)]["t"] / results[(name, sizes[0])]["t"]
                bound = GROWTH_TARGET * big / sizes[0] / 10
                print("  %-24s growth %d/%d within %.0fx %17.1fx  %s"
                      % (name, big, sizes[0], bound, growth,
                         "met" if growth <= bound else "MISSED"))
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except (RuntimeError, subprocess.CalledProcessError) as e:
        print("process_bench: %s" % e, file=sys.stderr)
        sys.exit(1)
