#!/usr/bin/env python3
"""The ink report and the batch, measured beside their floors.

    report_bench.py BUILD_DIR [--pages 1000,10000] [--runs 5] [--corpus DIR]
                    [--cores 1,2,4,...] [--batch-runs 3]

1. `pdfhost --ink-report` without coverage beside open + scan alone (the
   palette's scan, `--menu Extensions/TLVA:SpotColor`), on the benchmarks'
   large documents (bench/make_big_pdf); the target is 1.2x. Also the
   report written after the palette's scan beside that scan.
2. `scripts/batch` over the corpus (default ../shared/corpus) on N cores
   (JOBS=N) beside one core's time divided by N; the target is 1.3x for N
   up to the machine's cores.

Medians of the runs, wall time. It measures, it does not judge the build:
exits 0 whatever the figures say, 1 when a job fails.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

MENU = "Extensions/TLVA:SpotColor"
REPORT_TARGET = 1.2
SCALING_TARGET = 1.3


def timed(argv, env=None):
    start = time.monotonic()
    subprocess.run(argv, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   env=env)
    return time.monotonic() - start


def median(argv, runs, env=None):
    return statistics.median(timed(argv, env) for _ in range(runs))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("build")
    ap.add_argument("--pages", default="1000,10000")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--corpus", default=os.path.join(os.path.dirname(__file__), "..", "..",
                                                     "shared", "corpus"))
    ap.add_argument("--cores", default="")
    ap.add_argument("--batch-runs", type=int, default=3)
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    host = os.path.join(build, "pdfhost")
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    with tempfile.TemporaryDirectory(prefix="pdfhost-report-bench-") as tmp:
        env["XDG_CONFIG_HOME"] = os.path.join(tmp, "config")
        out = os.path.join(tmp, "report.json")
        print("The ink report beside open + scan, median of %d runs (seconds)" % args.runs)
        print("%8s %12s %12s %7s %18s %7s" % ("pages", "open + scan", "--ink-report", "ratio",
                                             "scan + report", "ratio"))
        for pages in (int(p) for p in args.pages.split(",")):
            doc = os.path.join(tmp, "big-%d.pdf" % pages)
            subprocess.run([os.path.join(build, "bench", "make_big_pdf"), str(pages), doc],
                           check=True)
            base = [host, "--headless", "--open", doc]
            # Interleaved, so that a change in the machine's load falls on both.
            scan, report, both = [], [], []
            for _ in range(args.runs):
                scan.append(timed(base + ["--menu", MENU], env))
                report.append(timed(base + ["--ink-report", out], env))
                both.append(timed(base + ["--menu", MENU, "--ink-report", out], env))
            s, r, b = (statistics.median(x) for x in (scan, report, both))
            print("%8d %12.3f %12.3f %6.2fx %18.3f %6.2fx  %s" %
                  (pages, s, r, r / s, b, b / s, "met" if r / s <= REPORT_TARGET else "MISSED"))

        corpus = os.path.abspath(args.corpus)
        if not os.path.isdir(corpus):
            print("\nno corpus at %s: the batch is not measured" % corpus)
            return 0
        cores = os.cpu_count() or 1
        counts = [int(c) for c in args.cores.split(",")] if args.cores else \
            sorted({1, 2, 4, 8, cores} & set(range(1, cores + 1)))
        batch = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts", "batch")
        files = sum(1 for top, _, names in os.walk(corpus) for n in names
                    if n.lower().endswith(".pdf"))
        print("\nscripts/batch over %s (%d PDF files), median of %d runs; the machine's load "
              "average before: %.1f" % (corpus, files, args.batch_runs, os.getloadavg()[0]))
        print("%6s %10s %14s %7s" % ("cores", "seconds", "one core / N", "ratio"))
        one = None
        for n in counts:
            dest = os.path.join(tmp, "batch")
            runs = []
            for _ in range(args.batch_runs):
                shutil.rmtree(dest, ignore_errors=True)
                start = time.monotonic()
                # Files that fail give status 1; the batch still measures.
                subprocess.run([batch, corpus, dest], stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL,
                               env=dict(env, PDFHOST=host, JOBS=str(n)))
                runs.append(time.monotonic() - start)
            t = statistics.median(runs)
            one = one or t * n
            ideal = one / n
            print("%6d %10.3f %14.3f %6.2fx  %s" % (n, t, ideal, t / ideal,
                                                     "met" if t / ideal <= SCALING_TARGET
                                                     else "MISSED"))
        print("load average after: %.1f" % os.getloadavg()[0])
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except subprocess.CalledProcessError as e:
        print("failed: %s" % e, file=sys.stderr)
        sys.exit(1)
