#!/usr/bin/env python3
"""Whole processes side by side: pdfhost's jobs beside the command-line tools
that do the same work on the same file, in one run.

    process_bench.py BUILD_DIR [--pages 1000,10000] [--runs 5] [--big-runs 3] [--figures FILE]

BUILD_DIR holds a Release build (pdfhost, plug_ins/, bench/make_big_pdf).
Each figure is the median of the runs: wall time and peak resident memory
of the whole process (the kernel's own count, through GNU time). The documents
are the benchmarks' large documents: four Separation spaces a page, half
shared by every page and half the page's own, with type 2 and type 4 tint
transforms; the "objstm" variant packs its objects into object streams.

Prints, per job and size, the time, the floor's time and their ratio, the
growth from the smallest to the largest size, and the targets met or
missed. Beside them, the scan's own floor: QPDF alone walking the same
colour spaces and decoding the same functions (bench/scan_floor), the
least any scan on QPDF pays in time and memory, shown beside
`qpdf --json` and `pdftops -level3` (the job is LanguageLevel 3, as that
is). The open's floor is `qpdf --show-npages`,
which opens the file and reads the page count from the page tree's root,
in time and in memory. --figures writes every ratio, time and peak, one
"name value" line each, for the README's check (scripts/bench writes
bench/figures.txt). Exits 0 whatever the figures say (it measures, it does
not judge the build); 1 when a job fails.
"""

import argparse
import os
import re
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
MEMORY_TARGETS = {"open": 2.0}  # others: MEMORY_TARGET
GROWTH_TARGET = 11.0


def run_once(argv, out_path=None):
    """Runs argv to completion; returns (seconds, peak KiB).

    The peak is GNU time's: a process started from this script's carries
    the script's own peak (some 14 MB) as its kernel count begins at the
    fork, so the count of one started from `time`, a small process, is taken.
    """
    stdout = open(out_path, "wb") if out_path else subprocess.DEVNULL
    peak_file = tempfile.NamedTemporaryFile(prefix="pdfhost-peak-", delete=False)
    peak_file.close()
    try:
        start = time.monotonic()
        proc = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", peak_file.name] + argv,
                                stdout=stdout, stderr=subprocess.PIPE, start_new_session=True,
                                env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
        deadline = start + TIMEOUT
        while True:
            pid, status, usage = os.wait4(proc.pid, os.WNOHANG)
            if pid:
                break
            if time.monotonic() > deadline:
                os.killpg(proc.pid, 9)  # time and the job it runs
                pid, status, usage = os.wait4(proc.pid, 0)
                raise RuntimeError("timed out: " + " ".join(argv))
            time.sleep(0.002)
        seconds = time.monotonic() - start
        with open(peak_file.name) as f:
            peak = f.read().split()
    finally:
        if out_path:
            stdout.close()
        os.unlink(peak_file.name)
    err = proc.stderr.read().decode(errors="replace")
    proc.stderr.close()
    if os.waitstatus_to_exitcode(status) != 0:
        raise RuntimeError("failed (%d): %s\n%s" % (os.waitstatus_to_exitcode(status),
                                                    " ".join(argv), err))
    return seconds, int(peak[-1])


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
    ap.add_argument("--figures", help="writes the figures here, one \"name value\" line each")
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
             "qpdf --show-npages", lambda f: ["qpdf", "--show-npages", f]),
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
        # The processes before any document: pdfhost without one, and the
        # open's floor on a document of one page. What an open adds to each
        # is the document's own cost.
        one = make_documents(args.build, tmp, [1])[(1, "plain")]
        results["idle"] = dict(m=measure([host, "--headless"], args.runs)[1],
                               fm=measure(["qpdf", "--show-npages", one], args.runs)[1])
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
                # The open's memory floor is its own floor's; QPDF's JSON
                # of the pages (plus pdftops for a print) for the others.
                mfloor = fm if name == "open" else qpdf_peak[variant] + poppler
                results[(name, pages)] = dict(t=t, m=m, ft=ft, fm=fm, floor=floor_name,
                                              mfloor=mfloor)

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
            fl = floor_name if name == "open" else (
                "QPDF" + (" + pdftops" if floor_name == "pdftops" else ""))
            line = "%-24s %-30s" % (name, fl)
            for pages in sizes:
                r = results[(name, pages)]
                line += " | %15.1f %6.1f %5.2fx" % (r["m"] / 1024, r["mfloor"] / 1024,
                                                   r["m"] / r["mfloor"])
            print(line)
        idle = results["idle"]
        print("%-24s %-30s" % ("before any document", "qpdf --show-npages, 1 page") +
              " | %15.1f %6.1f %5.2fx |" % (idle["m"] / 1024, idle["fm"] / 1024,
                                            idle["m"] / idle["fm"]))
        line = "%-24s %-30s" % ("open, beyond that", "qpdf --show-npages, beyond")
        for pages in sizes:
            r = results[("open", pages)]
            line += " | %15.1f %6.1f %5.2fx" % ((r["m"] - idle["m"]) / 1024,
                                               (r["mfloor"] - idle["fm"]) / 1024,
                                               (r["m"] - idle["m"]) / max(1, r["mfloor"] - idle["fm"]))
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
            bound = MEMORY_TARGETS.get(name, MEMORY_TARGET)
            print("  %-24s memory within %.1fx of its floor %15.2fx  %s"
                  % (name, bound, ratio, "met" if ratio <= bound else "MISSED"))
        if len(sizes) > 1:
            for name, _, _, _, _ in jobs:
                growth = results[(name, big)]["t"] / results[(name, sizes[0])]["t"]
                bound = GROWTH_TARGET * big / sizes[0] / 10
                print("  %-24s growth %d/%d within %.0fx %17.1fx  %s"
                      % (name, big, sizes[0], bound, growth,
                         "met" if growth <= bound else "MISSED"))
        if args.figures:
            write_figures(args.figures, results, sizes, [j[0] for j in jobs])
    return 0


def key(name):
    return re.sub(r"_+", "_", "".join(c if c.isalnum() else "_" for c in name)).strip("_")


def write_figures(path, results, sizes, jobs):
    """Every figure of the run, rounded as the README gives it."""
    lines = []
    for name in jobs:
        for pages in sizes:
            r = results[(name, pages)]
            k = "process.%s.%d" % (key(name), pages)
            lines += ["%s.time %.2f" % (k, r["t"]), "%s.floor_time %.2f" % (k, r["ft"]),
                      "%s.time_ratio %.2f" % (k, r["t"] / r["ft"]),
                      "%s.peak_mb %.1f" % (k, r["m"] / 1024),
                      "%s.floor_peak_mb %.1f" % (k, r["mfloor"] / 1024),
                      "%s.peak_ratio %.2f" % (k, r["m"] / r["mfloor"])]
        lines.append("process.%s.growth %.1f"
                     % (key(name), results[(name, sizes[-1])]["t"] / results[(name, sizes[0])]["t"]))
    idle = results["idle"]
    lines += ["process.idle.peak_mb %.1f" % (idle["m"] / 1024),
              "process.idle.floor_peak_mb %.1f" % (idle["fm"] / 1024)]
    for pages in sizes:
        r = results[("open", pages)]
        added, floor_added = r["m"] - idle["m"], r["mfloor"] - idle["fm"]
        lines += ["process.open.%d.added_mb %.1f" % (pages, added / 1024),
                  "process.open.%d.floor_added_mb %.1f" % (pages, floor_added / 1024),
                  "process.open.%d.added_ratio %.2f" % (pages, added / max(1, floor_added))]
    for pages in sizes:
        f = results[("scan floor", pages)]
        jq = results[("open + scan", pages)]
        jp = results[("open + scan + print", pages)]
        k = "process.scan_floor.%d" % pages
        lines += ["%s.time %.2f" % (k, f["t"]), "%s.peak_mb %.1f" % (k, f["m"] / 1024),
                  "%s.json_time_ratio %.2f" % (k, f["t"] / jq["ft"]),
                  "%s.json_peak_ratio %.2f" % (k, f["m"] / jq["mfloor"]),
                  "%s.pdftops_time_ratio %.2f" % (k, f["t"] / jp["ft"]),
                  "%s.open_scan_time_ratio %.2f" % (k, jq["t"] / f["t"]),
                  "%s.open_scan_peak_ratio %.2f" % (k, jq["m"] / f["m"]),
                  "%s.open_scan_print_time_ratio %.2f" % (k, jp["t"] / (f["t"] + jp["ft"]))]
    load = os.getloadavg()
    lines.append("process.load_average %.1f" % load[0])
    with open(path, "w") as out:
        out.write("".join(line + "\n" for line in lines))


if __name__ == "__main__":
    try:
        sys.exit(main())
    except (RuntimeError, subprocess.CalledProcessError) as e:
        print("process_bench: %s" % e, file=sys.stderr)
        sys.exit(1)
