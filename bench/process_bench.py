#!/usr/bin/env python3
"""Whole processes side by side: pdfhost's jobs beside the command-line tools
that do the same work on the same file, in one run.

    process_bench.py BUILD_DIR [--pages 1000,10000] [--runs 5] [--big-runs 3] [--figures FILE]
                     [--jobs JOB,JOB...]

BUILD_DIR holds a Release build (pdfhost, plug_ins/, bench/make_big_pdf,
bench/scan_floor, bench/peak_run). The sizes are 1,000 and 10,000 pages, and
40,000 too with PROCESS_BENCH_40K=1 in the environment (--pages overrides
both). Every command runs once per round, ours and the tools' in turn, and
each figure is the median of the rounds, so that a drift of the machine
falls on both sides of a ratio alike. Each figure is the whole process's
wall time and peak resident memory (the kernel's count, from wait4, taken
by bench/peak_run: a process started from this script would start at the
script's own peak).

The documents are the benchmarks' large documents: four Separation spaces a
page, half shared by every page and half the page's own, with type 2 and
type 4 tint transforms, and a page of text (60 lines) on every page; the
"objstm" variant packs its objects into object streams.

Prints, per job and size, the time, its floor's and their ratio, the growth
from the smallest to the largest size; then each job's memory against each
tool that does part of its work, one tool at a time (QPDF's `qpdf --json`
for reading the document, the scan's floor for the scan, `pdftops` for the
print); then the targets met or missed. The scan's floor is QPDF alone
doing the scan's walk for every ink (bench/scan_floor: forms, images,
patterns, shadings, soft masks, annotations, DeviceN colorants, each tint
transform read); its lighter floor is the same walk done with MuPDF's object
reader (bench/scan_floor_mupdf), against which open + scan is measured in
time and memory too. The open's floor is `qpdf --show-npages`, which opens the
file and reads the page count from the page tree's root; the print's is
`pdftops -level3` (the job is LanguageLevel 3, as that is). Before any
document, pdfhost alone and `qpdf --show-npages` on a page of its own are
measured too, so that what an open adds is seen beside what QPDF's does.
--figures writes every figure, one "name value" line each, for the README's
check (scripts/bench writes bench/figures.txt). --jobs runs only the jobs
named (e.g. "open + print,print (object streams)") and the tools they are
measured against; the figures need every job. Exits 0 whatever the figures say (it measures, it does
not judge the build); 1 when a job fails.
"""

import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile

MENU = "Extensions/TLVA:SpotColor"
TIMEOUT = 600  # seconds a single run may take before the benchmark gives up

# Targets: (job, floor) time ratio bounds at the largest size, memory ratio
# bounds against a tool, and the growth bound.
TIME_TARGETS = {"open + scan": 1.5, "open + scan + print": 1.5, "print (object streams)": 2.0}
MEMORY_TARGET = 1.5
MEMORY_TARGETS = {"open": 2.0}  # others: MEMORY_TARGET
# The scan against its lighter floor, MuPDF's object reader doing the same
# walk: (job, tool) -> (time bound, memory bound).
LIGHT_FLOOR = "scan floor (MuPDF)"
LIGHT_TARGETS = {("open + scan", LIGHT_FLOOR): (1.5, 2.0)}
GROWTH_TARGET = 11.0
# The spot table's colours: on a document with more, the scan stops
# collecting once the table is full, where the floors walk every page.
TABLE_COLOURS = 32767


def run_once(peak_run, argv, out_path=None):
    """Runs argv to completion through peak_run; returns (seconds, peak KiB)."""
    with tempfile.NamedTemporaryFile(prefix="pdfhost-peak-") as report:
        stdout = open(out_path, "wb") if out_path else subprocess.DEVNULL
        try:
            proc = subprocess.run([peak_run, report.name] + argv, stdout=stdout,
                                  stderr=subprocess.PIPE, timeout=TIMEOUT,
                                  env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
        except subprocess.TimeoutExpired:
            raise RuntimeError("timed out: " + " ".join(argv))
        finally:
            if out_path:
                stdout.close()
        fields = open(report.name).read().split()
    err = proc.stderr.decode(errors="replace")
    if proc.returncode != 0 or len(fields) != 3 or fields[2] != "0":
        raise RuntimeError("failed (%s): %s\n%s" % (fields[2] if len(fields) == 3 else "?",
                                                    " ".join(argv), err))
    return float(fields[0]), int(fields[1])


def make_documents(build, tmp, sizes):
    tool = os.path.join(build, "bench", "make_big_pdf")
    docs = {}
    for pages in sizes:
        for variant, extra in (("plain", []), ("objstm", ["--object-streams"])):
            path = os.path.join(tmp, "big-%d-%s.pdf" % (pages, variant))
            subprocess.run([tool, str(pages), path, "--text"] + extra, check=True)
            docs[(pages, variant)] = path
    return docs


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("build")
    ap.add_argument("--pages", default=None)
    ap.add_argument("--runs", type=int, default=5, help="rounds below 5,000 pages")
    ap.add_argument("--big-runs", type=int, default=3, help="rounds from 5,000 pages")
    ap.add_argument("--figures", help="writes the figures here, one \"name value\" line each")
    ap.add_argument("--jobs", help="only these jobs, by name, comma-separated")
    args = ap.parse_args()
    if args.jobs and args.figures:
        ap.error("--figures needs every job: leave --jobs out")
    if args.pages is None:
        args.pages = "1000,10000" + (",40000" if os.environ.get("PROCESS_BENCH_40K") == "1"
                                     else "")
    sizes = [int(p) for p in args.pages.split(",")]
    args.build = os.path.abspath(args.build)
    host = os.path.join(args.build, "pdfhost")
    peak_run = os.path.join(args.build, "bench", "peak_run")
    headless = [host, "--headless", "--open"]

    with tempfile.TemporaryDirectory(prefix="pdfhost-process-bench-") as tmp:
        docs = make_documents(args.build, tmp, sizes)
        ps = os.path.join(tmp, "out.ps")
        # The tools, by name: (variant, argv(file)).
        tools = {
            "qpdf --show-npages": ("plain", lambda f: ["qpdf", "--show-npages", f]),
            "qpdf --json": ("plain", lambda f: ["qpdf", "--json", "--json-key=pages", f]),
            "scan floor": ("plain",
                           lambda f: [os.path.join(args.build, "bench", "scan_floor"), f]),
            LIGHT_FLOOR: ("plain",
                          lambda f: [os.path.join(args.build, "bench", "scan_floor_mupdf"), f]),
            "pdftops": ("plain", lambda f: ["pdftops", "-level3", f, ps]),
            "pdftops (object streams)": ("objstm", lambda f: ["pdftops", "-level3", f, ps]),
        }
        # job name -> (variant, our argv(file), time floor, memory tools)
        jobs = [
            ("open", "plain", lambda f: headless + [f], "qpdf --show-npages",
             ["qpdf --show-npages"]),
            ("open + scan", "plain", lambda f: headless + [f, "--menu", MENU], "scan floor",
             ["qpdf --json", "scan floor", LIGHT_FLOOR]),
            ("open + print", "plain", lambda f: headless + [f, "--print-ps", ps], "pdftops",
             ["qpdf --json", "pdftops"]),
            ("open + scan + print", "plain",
             lambda f: headless + [f, "--menu", MENU, "--print-ps", ps], "pdftops",
             ["scan floor", "pdftops"]),
            ("print (object streams)", "objstm", lambda f: headless + [f, "--print-ps", ps],
             "pdftops (object streams)", ["pdftops (object streams)"]),
        ]
        if args.jobs:
            chosen = args.jobs.split(",")
            unknown = [name for name in chosen if name not in [j[0] for j in jobs]]
            if unknown:
                raise RuntimeError("no such job: " + ", ".join(unknown))
            jobs = [j for j in jobs if j[0] in chosen]
            needed = {j[3] for j in jobs} | {t for j in jobs for t in j[4]}
            tools = {name: tool for name, tool in tools.items() if name in needed}
        # The two scan floors must do the same work: the same colours and
        # transforms found.
        colours = {}
        for pages in sizes if "scan floor" in tools and LIGHT_FLOOR in tools else []:
            said = [subprocess.run(tools[t][1](docs[(pages, "plain")]), check=True,
                                   stdout=subprocess.PIPE).stdout for t in ("scan floor",
                                                                            LIGHT_FLOOR)]
            if said[0] != said[1]:
                raise RuntimeError("the scan floors disagree at %d pages: %r" % (pages, said))
            colours[pages] = int(said[0].split()[0])
        commands = [("ours", name, variant, argv) for name, variant, argv, _, _ in jobs]
        commands += [("tool", name, variant, argv) for name, (variant, argv) in tools.items()]
        results = {}  # (kind, name, pages) -> dict(t=, m=)
        # The processes before any document: pdfhost without one, and the
        # open's floor on a document of one page.
        one = os.path.join(tmp, "one.pdf")
        subprocess.run([os.path.join(args.build, "bench", "make_big_pdf"), "1", one], check=True)
        idle = dict(m=statistics.median(run_once(peak_run, [host, "--headless"])[1]
                                        for _ in range(args.runs)),
                    fm=statistics.median(run_once(peak_run, ["qpdf", "--show-npages", one])[1]
                                         for _ in range(args.runs)))
        for pages in sizes:
            rounds = args.runs if pages < 5000 else args.big_runs
            samples = {(kind, name): ([], []) for kind, name, _, _ in commands}
            for _ in range(rounds):
                for kind, name, variant, argv in commands:
                    t, m = run_once(peak_run, argv(docs[(pages, variant)]))
                    samples[(kind, name)][0].append(t)
                    samples[(kind, name)][1].append(m)
            for (kind, name), (times, peaks) in samples.items():
                results[(kind, name, pages)] = dict(t=statistics.median(times),
                                                    m=statistics.median(peaks))

        def ours(name, pages):
            return results[("ours", name, pages)]

        def tool(name, pages):
            return results[("tool", name, pages)]

        print("\nWhole processes, median of %d (below 5,000 pages) / %d rounds, the commands "
              "interleaved; time in seconds, peak memory in MB\n" % (args.runs, args.big_runs))
        header = "%-24s %-26s" % ("job", "floor")
        for pages in sizes:
            header += " | %6d p: ours  floor  ratio" % pages
        header += " | growth"
        print(header)
        for name, _, _, floor, _ in jobs:
            line = "%-24s %-26s" % (name, floor)
            for pages in sizes:
                r, f = ours(name, pages), tool(floor, pages)
                line += " | %15.2f %6.2f %5.2fx" % (r["t"], f["t"], r["t"] / f["t"])
            growth = ours(name, sizes[-1])["t"] / ours(name, sizes[0])["t"]
            line += " | %5.1fx" % growth
            print(line)
        for name, floor in LIGHT_TARGETS:
            if floor not in tools:
                continue
            line = "%-24s %-26s" % (name, floor)
            for pages in sizes:
                r, f = ours(name, pages), tool(floor, pages)
                line += " | %15.2f %6.2f %5.2fx" % (r["t"], f["t"], r["t"] / f["t"])
            print(line + " |")
        print()
        header = "%-24s %-26s" % ("peak memory", "against")
        for pages in sizes:
            header += " | %6d p: ours   tool  ratio" % pages
        print(header)
        for name, _, _, _, against in jobs:
            for t in against:
                line = "%-24s %-26s" % (name, t)
                for pages in sizes:
                    r, f = ours(name, pages), tool(t, pages)
                    line += " | %15.1f %6.1f %5.2fx" % (r["m"] / 1024, f["m"] / 1024,
                                                       r["m"] / f["m"])
                print(line)
        print("%-24s %-26s" % ("before any document", "qpdf --show-npages, 1 p") +
              " | %15.1f %6.1f %5.2fx |" % (idle["m"] / 1024, idle["fm"] / 1024,
                                            idle["m"] / idle["fm"]))
        print("\nThe tools alone (time in seconds, peak memory in MB):")
        for t in tools:
            print("  %-26s " % t + "  ".join("%6d p: %.2f s, %.1f MB" % (
                pages, tool(t, pages)["t"], tool(t, pages)["m"] / 1024) for pages in sizes))

        for pages in sizes:
            if colours.get(pages, 0) > TABLE_COLOURS:
                print("\nAt %d pages the document has %d colours, more than the table's %d: "
                      "the scan stops when the table is full, the floors walk every page, so "
                      "the scan's ratios there are not like for like."
                      % (pages, colours[pages], TABLE_COLOURS))
        big = sizes[-1]
        print("\nTargets at %d pages:" % big)
        for name, bound in TIME_TARGETS.items():
            if name not in [j[0] for j in jobs]:
                continue
            floor = next(j[3] for j in jobs if j[0] == name)
            ratio = ours(name, big)["t"] / tool(floor, big)["t"]
            print("  %-24s time within %.1fx %-26s %5.2fx  %s"
                  % (name, bound, floor, ratio, "met" if ratio <= bound else "MISSED"))
        for name, _, _, _, against in jobs:
            for t in against:
                if (name, t) in LIGHT_TARGETS:
                    continue  # below, with its own bound
                ratio = ours(name, big)["m"] / tool(t, big)["m"]
                bound = MEMORY_TARGETS.get(name, MEMORY_TARGET)
                print("  %-24s memory within %.1fx %-24s %5.2fx  %s"
                      % (name, bound, t, ratio, "met" if ratio <= bound else "MISSED"))
        for (name, t), (time_bound, memory_bound) in LIGHT_TARGETS.items():
            if t not in tools:
                continue
            for what, bound in (("t", time_bound), ("m", memory_bound)):
                ratio = ours(name, big)[what] / tool(t, big)[what]
                print("  %-24s %s within %.1fx %-24s %5.2fx  %s"
                      % (name, "time" if what == "t" else "memory", bound, t, ratio,
                         "met" if ratio <= bound else "MISSED"))
        if len(sizes) > 1:
            for name, _, _, _, _ in jobs:
                growth = ours(name, big)["t"] / ours(name, sizes[0])["t"]
                bound = GROWTH_TARGET * big / sizes[0] / 10
                print("  %-24s growth %d/%d within %.0fx %17.1fx  %s"
                      % (name, big, sizes[0], bound, growth,
                         "met" if growth <= bound else "MISSED"))
        if args.figures:
            write_figures(args.figures, jobs, sizes, ours, tool, idle)
    return 0


def key(name):
    return re.sub(r"_+", "_", "".join(c if c.isalnum() else "_" for c in name.lower())).strip("_")


def write_figures(path, jobs, sizes, ours, tool, idle):
    """Every figure of the run, rounded as the README gives it: per job and
    size its time, its floor's and their ratio, its peak and, against the
    first tool it is measured with, that tool's peak and the ratio (then
    one ratio per further tool), and its growth."""
    lines = []
    for name, _, _, floor, against in jobs:
        for pages in sizes:
            r, f = ours(name, pages), tool(floor, pages)
            k = "process.%s.%d" % (key(name), pages)
            lines += ["%s.time %.2f" % (k, r["t"]), "%s.floor_time %.2f" % (k, f["t"]),
                      "%s.time_ratio %.2f" % (k, r["t"] / f["t"]),
                      "%s.peak_mb %.1f" % (k, r["m"] / 1024)]
            first = tool(against[0], pages)
            lines += ["%s.floor_peak_mb %.1f" % (k, first["m"] / 1024),
                      "%s.peak_ratio %.2f" % (k, r["m"] / first["m"])]
            for t in against[1:]:
                lines.append("%s.peak_ratio.%s %.2f" % (k, key(t), r["m"] / tool(t, pages)["m"]))
        lines.append("process.%s.growth %.1f"
                     % (key(name), ours(name, sizes[-1])["t"] / ours(name, sizes[0])["t"]))
    lines += ["process.idle.peak_mb %.1f" % (idle["m"] / 1024),
              "process.idle.floor_peak_mb %.1f" % (idle["fm"] / 1024)]
    for pages in sizes:
        r, f = ours("open", pages), tool("qpdf --show-npages", pages)
        added, floor_added = r["m"] - idle["m"], f["m"] - idle["fm"]
        lines += ["process.open.%d.added_mb %.1f" % (pages, added / 1024),
                  "process.open.%d.floor_added_mb %.1f" % (pages, floor_added / 1024),
                  "process.open.%d.added_ratio %.2f" % (pages, added / max(1, floor_added))]
    for pages in sizes:
        f = tool("scan floor", pages)
        lines += ["process.scan_floor.%d.time %.2f" % (pages, f["t"]),
                  "process.scan_floor.%d.peak_mb %.1f" % (pages, f["m"] / 1024)]
        f, r = tool(LIGHT_FLOOR, pages), ours("open + scan", pages)
        k = key(LIGHT_FLOOR)
        lines += ["process.%s.%d.time %.2f" % (k, pages, f["t"]),
                  "process.%s.%d.peak_mb %.1f" % (k, pages, f["m"] / 1024),
                  "process.open_scan.%d.time_ratio.%s %.2f" % (pages, k, r["t"] / f["t"])]
    lines.append("process.load_average %.1f" % os.getloadavg()[0])
    with open(path, "w") as out:
        out.write("".join(line + "\n" for line in lines))


if __name__ == "__main__":
    try:
        sys.exit(main())
    except (RuntimeError, subprocess.CalledProcessError) as e:
        print("process_bench: %s" % e, file=sys.stderr)
        sys.exit(1)
