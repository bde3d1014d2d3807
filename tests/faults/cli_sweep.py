#!/usr/bin/env python3
"""The whole headless job with a host error at each call, one run per call.

cli_sweep.py PDFHOST PROBE FIXTURE

pdfhost opens FIXTURE, opens the palette, prints to PostScript, saves a
copy and closes it, with --fail-at-call N for every N from 1 to the number
of calls the job makes without a fault. Each run must end in time with
status 0 or 1 and nothing from the sanitizers; status 1 with exactly one
line saying what failed, besides the alerts, the loader's line for a
plug-in it refused and the call count. The file
opened is never changed; a print job and a copy that exist are the
fault-free ones (the job byte for byte, the copy accepted by `qpdf --check`
with the same page contents and inks, read by QPDF alone), and a run of
status 0 made both.
"""

import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import tempfile

RUN_SECONDS = 60
WORKERS = 2
COUNT_LINE = re.compile(r"^pdfhost: host calls: (\d+), fault at call (\d+) (struck|not reached)$")
# Lines that report and go on: alerts, and a plug-in the loader refused.
ALERT = re.compile(r"^pdfhost: ((error|note|confirm): |plug-in .* refused at )")
SANITIZER = re.compile(r"AddressSanitizer|LeakSanitizer|runtime error:|terminate called")


def job(pdfhost, folder, n):
    source = os.path.join(folder, "in.pdf")
    return [pdfhost, "--headless", "--fail-at-call", str(n), "--open", source,
            "--menu", "Extensions/TLVA:SpotColor",
            "--print-ps", os.path.join(folder, "job.ps"),
            "--save-as", os.path.join(folder, "copy.pdf"), "--close"]


def probe(probe_exe, what, path):
    r = subprocess.run([probe_exe, what, path], capture_output=True, timeout=RUN_SECONDS)
    return r.returncode, r.stdout


def copy_summary(probe_exe, path):
    check = subprocess.run(["qpdf", "--check", path], capture_output=True, timeout=RUN_SECONDS)
    if check.returncode != 0:
        return ("qpdf --check", check.returncode, check.stdout)
    return (probe(probe_exe, "pages", path), probe(probe_exe, "names", path))


def run(pdfhost, probe_exe, fixture, n, reference):
    """Runs the job failing at call n; answers (problems, calls, struck)."""
    with tempfile.TemporaryDirectory(prefix="pdfhost-faults-") as folder:
        source = os.path.join(folder, "in.pdf")
        shutil.copyfile(fixture, source)
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen",
                   XDG_CONFIG_HOME=os.path.join(folder, "config"))
        try:
            r = subprocess.run(job(pdfhost, folder, n), capture_output=True, env=env,
                               timeout=RUN_SECONDS)
        except subprocess.TimeoutExpired:
            return ["no end within %d s" % RUN_SECONDS], 0, True
        problems = []
        err = r.stderr.decode("utf-8", "replace")
        lines = [l for l in err.splitlines() if l.strip()]
        if SANITIZER.search(err):
            problems.append("sanitizer: " + err[-2000:])
        count = COUNT_LINE.match(lines[-1]) if lines else None
        if not count:
            problems.append("no call count: %r" % lines[-1:])
            return problems, 0, True
        calls, struck = int(count.group(1)), count.group(3) == "struck"
        failures = [l for l in lines[:-1] if not ALERT.match(l)]
        if r.returncode not in (0, 1):
            problems.append("status %d" % r.returncode)
        elif r.returncode == 1 and (len(failures) != 1 or not failures[0].startswith("pdfhost: ")):
            problems.append("status 1 with %d lines of failure: %r" % (len(failures), failures))
        elif r.returncode == 0 and failures:
            problems.append("status 0 with failure lines: %r" % failures)
        if reference is None:
            return problems, calls, struck

        with open(source, "rb") as f:
            if f.read() != reference["source"]:
                problems.append("the file opened was changed")
        made = 0
        job_ps = os.path.join(folder, "job.ps")
        if os.path.exists(job_ps):
            made += 1
            with open(job_ps, "rb") as f:
                if f.read() != reference["job"]:
                    problems.append("a print job other than the fault-free one")
        copy = os.path.join(folder, "copy.pdf")
        if os.path.exists(copy):
            made += 1
            if copy_summary(probe_exe, copy) != reference["copy"]:
                problems.append("a copy other than the fault-free one")
        if r.returncode == 0 and made != 2:
            problems.append("status 0 without the print job and the copy")
        leftovers = [f for f in os.listdir(folder) if f.startswith(".") or "pdfhost-save" in f]
        if leftovers:
            problems.append("left behind: %r" % leftovers)
        return problems, calls, struck


def main():
    pdfhost, probe_exe, fixture = sys.argv[1:4]
    figures = sys.argv[4] if len(sys.argv) > 4 else None
    # The fault-free run, kept as the reference.
    with tempfile.TemporaryDirectory(prefix="pdfhost-faults-") as folder:
        shutil.copyfile(fixture, os.path.join(folder, "in.pdf"))
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen",
                   XDG_CONFIG_HOME=os.path.join(folder, "config"))
        r = subprocess.run(job(pdfhost, folder, 0), capture_output=True, env=env,
                           timeout=RUN_SECONDS)
        lines = r.stderr.decode("utf-8", "replace").splitlines()
        count = COUNT_LINE.match(lines[-1]) if lines else None
        if r.returncode != 0 or not count or len(lines) != 1:
            print("the fault-free run failed: status %d: %s" % (r.returncode, lines))
            return 1
        total = int(count.group(1))
        with open(fixture, "rb") as f:
            source = f.read()
        with open(os.path.join(folder, "job.ps"), "rb") as f:
            job_bytes = f.read()
        if b"%TLVQuarkSpotColor:" not in job_bytes:
            print("the fault-free print job has no spot colour comments")
            return 1
        reference = {"source": source, "job": job_bytes,
                     "copy": copy_summary(probe_exe, os.path.join(folder, "copy.pdf"))}

    bad = 0
    with concurrent.futures.ThreadPoolExecutor(WORKERS) as pool:
        results = pool.map(lambda n: (n, run(pdfhost, probe_exe, fixture, n, reference)),
                           range(1, total + 2))
        for n, (problems, calls, struck) in results:
            if n <= total and not struck:
                problems.append("call %d of %d not reached" % (n, total))
            if n == total + 1 and struck:
                problems.append("more calls than the fault-free run (%d)" % calls)
            if problems:
                bad += 1
                if bad <= 10:
                    print("fault at call %d: %s" % (n, "; ".join(problems)))
    print("fault sweep: whole headless job: %d calls, %d failing" % (total, bad))
    if figures and not bad:
        # For the README's check (tests/readme_figures.py).
        os.makedirs(os.path.dirname(os.path.abspath(figures)), exist_ok=True)
        with open(figures, "w") as f:
            f.write("fault_sweep.whole_job %d\n" % total)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
