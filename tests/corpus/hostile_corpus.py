#!/usr/bin/env python3
"""The whole headless job over every file that might be hostile.

hostile_corpus.py PDFHOST PROBE FIXTURES SOURCE CORPUS [--require-corpus] [--figures FILE]

Each file of the build's PDF fixtures, of the kept inputs of the fuzz targets
that take a PDF, and the PDF files of the third-party corpus (when present)
is opened, given the palette, printed to PostScript, saved as a copy and
closed, in one pdfhost run bounded in time. A file that cannot be opened must
give status 1 and one line of error, and must be one QPDF alone cannot read
either, or one of REFUSED below; a fixture or a kept fuzz input must open.
One that opens must give status 0, a copy that `qpdf --check` accepts with
every page's content unchanged, and a print job whose comment block names
only inks the file itself spells.

Without the corpus the rest runs and the test then says it skipped the
corpus (status 77); with --require-corpus, or PDFHOST_REQUIRE_CORPUS=1 in
the environment (where 0 turns it off), a missing or empty corpus fails. --figures writes the
counts, one "name value" line each, for the README's check.
"""

import argparse
import concurrent.futures
import os
import subprocess
import sys
import tempfile

PER_FILE_SECONDS = 60
NAME_BYTES = 63  # the longest ink name the table keeps

# Files that fail for a known reason not fixed here, with the reason.
KNOWN_FAILURES = {}

# Third-party files that pdfhost refuses although QPDF alone reads them, each
# with the reason that is right. Reviewed: a refusal not listed here fails,
# and so does an entry whose file opens or is no longer in the corpus.
REFUSED = {
    "qpdf__issue-119.pdf": "its catalog has no page tree: QPDF reads it as no page at all",
    "pypdfsf__unreadablemetadata.pdf":
        "its page tree is not a dictionary (object 172): QPDF reads it as no page at all",
    "qpdf__fuzz-16214.pdf": "no %PDF- header anywhere: QPDF reads objects out of spaces",
}


def inputs(fixtures, source, corpus):
    """The files by kind: "fixture", "fuzz" and "corpus" (None: no corpus)."""
    files = {"fixture": [], "fuzz": [], "corpus": None}
    for name in sorted(os.listdir(fixtures)):
        if name.endswith(".pdf"):
            files["fixture"].append(os.path.join(fixtures, name))
    # The kept inputs of the targets that take whole PDF files; the stored
    # definitions' target also keeps byte recipes, which are not PDFs.
    for target in ("fuzz_open", "fuzz_scan", "fuzz_defs"):
        folder = os.path.join(source, "fuzz", "corpus", target)
        if os.path.isdir(folder):
            files["fuzz"] += [os.path.join(folder, n) for n in sorted(os.listdir(folder))
                              if target != "fuzz_defs" or n.endswith(".pdf")]
    if os.path.isdir(corpus):
        # Its PDF files: the README and the MANIFEST files describe them.
        found = []
        for top, _, names in sorted(os.walk(corpus, followlinks=True)):
            found += [os.path.join(top, n) for n in sorted(names) if n.lower().endswith(".pdf")]
        files["corpus"] = found
    for kind in files:
        if files[kind] is not None:
            files[kind] = [f for f in files[kind] if os.path.isfile(f)]
    return files


def ps_string(text, at):
    """The PostScript string that opens at text[at] == '(', and the index after it."""
    out = bytearray()
    depth = 1
    i = at + 1
    escapes = {ord("n"): 10, ord("r"): 13, ord("t"): 9, ord("b"): 8, ord("f"): 12}
    while i < len(text):
        c = text[i]
        if c == ord("\\"):
            i += 1
            if i >= len(text):
                break
            e = text[i]
            if e in escapes:
                out.append(escapes[e])
            elif ord("0") <= e <= ord("7"):
                digits = text[i : i + 3]
                n = 0
                while n < len(digits) and ord("0") <= digits[n] <= ord("7"):
                    n += 1
                out.append(int(digits[:n], 8) & 0xFF)
                i += n - 1
            elif e in (10, 13):
                pass  # a line continuation
            else:
                out.append(e)
        elif c == ord("("):
            depth += 1
            out.append(c)
        elif c == ord(")"):
            depth -= 1
            if depth == 0:
                return bytes(out), i + 1
            out.append(c)
        else:
            out.append(c)
        i += 1
    raise ValueError("unterminated string")


def block_names(job):
    """The comment block's lines, and the names its colour lists give."""
    begin = job.find(b"%%****Begin SpotComments ****")
    if begin < 0:
        raise ValueError("no comment block")
    end = job.find(b"%%****End SpotComments ****", begin)
    if end < 0:
        raise ValueError("comment block not ended")
    names = []
    listing = False
    for line in job[begin:end].split(b"\r"):
        line = line.lstrip(b"\n")
        if line.startswith(b"%%DocumentCustomColors:"):
            listing = True
        elif line.startswith(b"%%+") and listing:
            pass
        elif line.startswith(b"%%CMYKCustomColor:"):
            listing = False
        else:
            listing = False
            continue
        at = line.find(b"(")
        if at < 0:
            raise ValueError(f"no name in {line!r}")
        name, after = ps_string(line, at)
        if line[after:].strip():
            raise ValueError(f"text after the name in {line!r}")
        names.append(name)
    return names


def errors(check, path):
    """The errors of a `qpdf --check` run, with the file's name taken out."""
    text = (check.stdout + check.stderr).decode("latin-1").replace(path, "FILE")
    return sorted(line for line in text.splitlines() if line.startswith("ERROR:"))


def run(args, timeout):
    return subprocess.run(args, capture_output=True, timeout=timeout)


def check(pdfhost, probe, path):
    """What is wrong with the job over `path`; else -1 for a file refused
    as it should be, or the number of ink names read back."""
    with tempfile.TemporaryDirectory() as tmp:
        ps = os.path.join(tmp, "job.ps")
        copy = os.path.join(tmp, "copy.pdf")
        job = [pdfhost, "--headless", "--open", path, "--menu", "Extensions/TLVA:SpotColor",
               "--print-ps", ps, "--save-as", copy, "--close"]
        try:
            r = run(job, PER_FILE_SECONDS)
        except subprocess.TimeoutExpired:
            return f"no answer within {PER_FILE_SECONDS} s"
        err = r.stderr.decode("latin-1")
        if r.returncode == 1:
            if len(err.splitlines()) != 1 or not err.endswith("\n"):
                return f"status 1 with standard error {err!r}"
            if os.path.exists(copy):
                return "status 1, yet a copy was saved"
            return -1
        if r.returncode != 0:
            return f"status {r.returncode}: {err[-2000:]}"

        c = run(["qpdf", "--check", copy], 120)
        if c.returncode not in (0, 3):  # 3: warnings only
            # A page's content is kept byte for byte, so damage inside it
            # (a broken filter, a number out of range) reaches the copy: that
            # alone is accepted, when the original gives the same errors.
            o = run(["qpdf", "--check", path], 120)
            if errors(c, copy) != errors(o, path) or not errors(o, path):
                return f"qpdf --check refuses the copy: {c.stdout.decode('latin-1')[-1000:]}"
        before = run([probe, "pages", path], 120)
        after = run([probe, "pages", copy], 120)
        if before.returncode != 0:
            return f"pdfhost opened what QPDF cannot read: {before.stderr!r}"
        if after.returncode != 0 or before.stdout != after.stdout:
            return "page contents differ in the copy"

        with open(ps, "rb") as f:
            text = f.read()
        if b"%%****Begin SpotComments ****" not in text:
            return "print job without the comment block"
        start = text.find(b"%%****Begin SpotComments ****")
        if not text[start:].startswith(b"%%****Begin SpotComments ****\r"):
            return "comment block's first line is not its own"
        try:
            names = block_names(text)
        except ValueError as e:
            return f"comment block does not read back: {e}"
        known = run([probe, "names", path], 120)
        spelled = {bytes.fromhex(h) for h in known.stdout.decode().split()}
        kept = spelled | {s[:NAME_BYTES] for s in spelled}
        for name in names:
            if name not in kept:
                return f"the print job names {name!r}, which the file does not"
    return len(names)


def main():
    ap = argparse.ArgumentParser()
    for name in ("pdfhost", "probe", "fixtures", "source", "corpus"):
        ap.add_argument(name)
    ap.add_argument("--require-corpus", action="store_true")
    ap.add_argument("--figures")
    args = ap.parse_args()
    # The environment's setting, when it has one, overrides the build's.
    required = os.environ.get("PDFHOST_REQUIRE_CORPUS") or ("1" if args.require_corpus else "0")
    required = required == "1"
    if args.figures and os.path.exists(args.figures):
        os.remove(args.figures)  # written again only by a whole run that passes
    by_kind = inputs(args.fixtures, args.source, args.corpus)
    if not by_kind["corpus"]:
        what = "no third-party corpus" if by_kind["corpus"] is None else "no PDF file in the corpus"
        if required:
            print(f"FAIL: {what} at {args.corpus}, and PDFHOST_REQUIRE_CORPUS is on")
            return 1
    kind_of = {f: kind for kind, fs in by_kind.items() for f in fs or []}
    files = list(kind_of)
    if not by_kind["fixture"]:
        print("FAIL: no PDF fixture")
        return 1
    workers = max(1, min(4, os.cpu_count() or 1))
    failures = refused = listed = unreadable = wrongly = opened = broken = names = 0
    seen_refused = set()

    def job(path):
        result = check(args.pdfhost, args.probe, path)
        # A refusal stands only for what QPDF alone cannot read either.
        readable = result == -1 and run([args.probe, "pages", path], 120).returncode == 0
        return path, result, readable

    with concurrent.futures.ThreadPoolExecutor(workers) as pool:
        for path, fault, readable in pool.map(job, files):
            base = os.path.basename(path)
            kind = kind_of[path]
            if fault == -1:
                refused += 1
                if kind != "corpus":
                    wrongly += 1
                    fault = "refused, though every fixture and kept fuzz input must open"
                elif base in REFUSED:
                    listed += 1
                    seen_refused.add(base)
                elif readable:
                    wrongly += 1
                    fault = "refused, though QPDF alone reads it (and it is not in REFUSED)"
                else:
                    unreadable += 1
            elif isinstance(fault, int):
                opened += 1
                names += fault
                if kind == "corpus" and base in REFUSED:
                    fault = "opens, though REFUSED lists it: take it off the list"
            else:
                broken += 1
            if isinstance(fault, int):
                continue
            if base in KNOWN_FAILURES:
                print(f"known failure {path}: {fault} ({KNOWN_FAILURES[base]})")
            else:
                failures += 1
                print(f"FAIL {path}: {fault}")
    if by_kind["corpus"]:
        for base in sorted(set(REFUSED) - seen_refused - {os.path.basename(f) for f in files}):
            failures += 1
            print(f"FAIL REFUSED lists {base}, which the corpus no longer has")
    counts = {
        "files": len(files),
        "fixtures": len(by_kind["fixture"]),
        "fuzz_inputs": len(by_kind["fuzz"]),
        "third_party": len(by_kind["corpus"] or []),
        "refused": refused,
        "refused_unreadable": unreadable,
        "refused_listed": listed,
        "opened": opened,
        "ink_names": names,
    }
    print(f"{counts['files']} files ({counts['fixtures']} fixtures, {counts['fuzz_inputs']} kept "
          f"fuzz inputs, {counts['third_party']} third-party): {refused} refused with one line "
          f"({unreadable} that QPDF alone cannot read, {listed} listed), {opened} opened, "
          f"printed and saved, {names} ink names read back, {failures} failing")
    # What was printed adds up: every file is refused, opened or broken, and
    # every refusal is of a file QPDF cannot read, a listed one or a failure.
    if (refused + opened + broken != len(files) or refused != unreadable + listed + wrongly
            or len(files) != sum(len(fs or []) for fs in by_kind.values())):
        print("FAIL: the counts do not add up")
        return 1
    if by_kind["corpus"] and names == 0:
        print("FAIL: no ink name read back from any file")
        return 1
    if failures:
        return 1
    if args.figures and by_kind["corpus"]:
        os.makedirs(os.path.dirname(os.path.abspath(args.figures)), exist_ok=True)
        with open(args.figures, "w") as f:
            f.writelines(f"hostile_corpus.{k} {v}\n" for k, v in counts.items())
    if not by_kind["corpus"]:
        print(f"SKIP: {what} at {args.corpus}: its files were left out (the rest passed)")
        return 77
    return 0


if __name__ == "__main__":
    sys.exit(main())
