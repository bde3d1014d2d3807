#!/bin/bash
# batch_test.sh BATCH PDFHOST FIXTURES: scripts/batch over a folder with a
# blank and a comma in its names, a subfolder, a file that is no PDF and a
# file that is not named .pdf. Every PDF gets its report and its row; the
# failing one its one-line reason and status 1, without stopping the batch
# or leaving a report; the batch's own status says one failed; nothing is
# written into the caller's settings folder; --summary gives the same file.
batch=$1 pdfhost=$2 fixtures=$3
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
in="$dir/in put"
mkdir -p "$in/sub" "$dir/config"
cp "$fixtures/spots.pdf" "$in/a, b.pdf"
cp "$fixtures/report.pdf" "$in/sub/report.PDF"
cp "$fixtures/spots.pdf" "$in/not-a-report.txt"
printf 'these are notes, not a PDF\n' >"$in/notes.pdf"
status=0
fail() { echo "$*"; status=1; }

XDG_CONFIG_HOME="$dir/config" PDFHOST="$pdfhost" JOBS=2 "$batch" "$in" "$dir/out"
ran=$?
[ "$ran" -eq 1 ] || fail "batch status $ran, not 1 with one file failing"
want='file,status,inks,warnings,reason
"a, b.pdf",0,4,2,
notes.pdf,1,,,pdfhost: cannot open '"$in"'/notes.pdf: not a PDF file
sub/report.PDF,0,4,1,'
got=$(cat "$dir/out/summary.csv")
[ "$got" = "$want" ] || fail "summary:
$got
not:
$want"
for f in "a, b.pdf" "sub/report.PDF"; do
  head -c 16 "$dir/out/reports/$f.json" | grep -q '^{' || fail "no report for $f"
done
[ ! -e "$dir/out/reports/notes.pdf.json" ] || fail "a report for the file that failed"
[ -z "$(ls -A "$dir/config")" ] || fail "the caller's settings folder was written into"
cp "$dir/out/summary.csv" "$dir/first.csv"
"$batch" --summary "$dir/out"
[ $? -eq 1 ] || fail "--summary status not 1 with one file failing"
cmp -s "$dir/first.csv" "$dir/out/summary.csv" || fail "--summary gave another summary"
rm "$dir/out/rows/notes.pdf.row"
"$batch" --summary "$dir/out" || fail "--summary status not 0 with every file reported"
"$batch" "$in" 2>/dev/null
[ $? -eq 2 ] || fail "a batch without OUT is not a usage error"
exit $status
