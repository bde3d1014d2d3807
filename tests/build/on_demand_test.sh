#!/bin/sh
# on_demand_test.sh BUILD
# A headless pdfhost loads what a job needs when it first needs it. What
# renders and prints (Poppler, MuPDF): the executable does not link them, a
# job that opens, scans, saves and closes never loads the rendering module,
# an ink report and a print load it, and a print without it fails in one
# line. MuPDF (the separations module): the rendering module does not link
# it, a print loads it only for a page it flattens, and a print that must
# flatten fails in one line without it. The main window (the window module,
# Poppler-Qt6): a window loads it, a print and an ink report never do. Qt's
# GUI platform: a menu item (the palette) loads it, an open and a print
# never do.
set -eu
build=$1
exe=$build/pdfhost
sample=$build/examples/sample.pdf
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "on_demand_test: $*" >&2; exit 1; }

needed=$(readelf -d "$exe" | grep NEEDED) || fail "readelf failed"
for lib in libpoppler libopenjp2 libjbig2dec libmujs libgumbo; do
  case $needed in *"[$lib"*) fail "pdfhost links $lib:
$needed" ;; esac
done

needed=$(readelf -d "$build/pdfhost_render.so" | grep NEEDED) || fail "readelf failed"
for lib in libjbig2dec libmujs libgumbo libpoppler-qt6 libQt6Widgets; do
  case $needed in *"[$lib"*) fail "the rendering module links $lib:
$needed" ;; esac
done
! readelf --dyn-syms -W "$build/pdfhost_render.so" | grep -q ' fz_new_context' ||
  fail "the rendering module holds MuPDF"

LD_DEBUG=files "$exe" --headless --open "$sample" --menu Extensions/TLVA:SpotColor \
  --save-as "$work/saved.pdf" --close 2>"$work/scan.log" >/dev/null ||
  fail "open, scan and close failed: $(grep pdfhost: "$work/scan.log")"
! grep -q -e pdfhost_render -e libpoppler "$work/scan.log" ||
  fail "open, scan and close loaded: $(grep -o -e 'pdfhost_render[^ ]*' -e 'libpoppler[^ ]*' "$work/scan.log" | sort -u)"
grep -q "file=.*/platforms/libqoffscreen.so" "$work/scan.log" ||
  fail "the palette did not load Qt's offscreen platform"

# An ink report asks the print path what a LanguageLevel 2 job paints.
LD_DEBUG=files "$exe" --headless --open "$sample" --ink-report "$work/inks.json" \
  2>"$work/report.log" || fail "the ink report failed: $(grep pdfhost: "$work/report.log")"
grep -q "file=$build/pdfhost_render.so" "$work/report.log" ||
  fail "the ink report did not load $build/pdfhost_render.so"
! grep -q -e pdfhost_window -e libpoppler-qt6 "$work/report.log" ||
  fail "the ink report loaded the window module"

LD_DEBUG=files "$exe" --headless --open "$sample" --print-ps "$work/job.ps" 2>"$work/print.log" ||
  fail "the print failed: $(grep pdfhost: "$work/print.log")"
grep -q "file=$build/pdfhost_render.so" "$work/print.log" ||
  fail "the print did not load $build/pdfhost_render.so"
head -c 4 "$work/job.ps" | grep -q '^%!PS' || fail "the job is not PostScript"
! grep -q "/platforms/lib" "$work/print.log" || fail "the print loaded a Qt GUI platform"
! grep -q -e pdfhost_sep -e libjbig2dec "$work/print.log" ||
  fail "a print that flattens nothing loaded MuPDF"
! grep -q -e pdfhost_window -e libpoppler-qt6 "$work/print.log" ||
  fail "a print loaded the window module"

# The window (on the offscreen platform, ended by --quit).
LD_DEBUG=files "$exe" --open "$sample" --quit 2>"$work/window.log" ||
  fail "the window failed: $(grep pdfhost: "$work/window.log")"
grep -q "file=$build/pdfhost_window.so" "$work/window.log" ||
  fail "the window did not load $build/pdfhost_window.so"

# A page with transparency is flattened on MuPDF.
transparent=$build/fixtures/transparent.pdf
LD_DEBUG=files "$exe" --headless --open "$transparent" --print-ps "$work/flat.ps" \
  2>"$work/flat.log" || fail "the flattened print failed: $(grep pdfhost: "$work/flat.log")"
grep -q "file=$build/pdfhost_sep.so" "$work/flat.log" ||
  fail "the flattened print did not load $build/pdfhost_sep.so"

# Without the module (an executable copied alone): the open works, the
# print fails with the reason, and nothing is written.
mkdir "$work/alone"
cp "$exe" "$work/alone/pdfhost"
status=0
"$work/alone/pdfhost" --plugins "$build/plug_ins" --headless --open "$sample" \
  --print-ps "$work/alone/job.ps" 2>"$work/alone.log" || status=$?
[ "$status" = 1 ] || fail "a print without the module ended with status $status"
grep -q "^pdfhost: cannot print to $work/alone/job.ps: the rendering module is missing: " \
  "$work/alone.log" || fail "no reason for the failed print: $(cat "$work/alone.log")"
[ ! -e "$work/alone/job.ps" ] || fail "a failed print left a job"

# Without the separations module: a print that flattens nothing works, one
# that must flatten fails with the reason, and nothing is written.
mkdir "$work/nosep"
cp "$exe" "$build/pdfhost_render.so" "$work/nosep/"
"$work/nosep/pdfhost" --plugins "$build/plug_ins" --headless --open "$sample" \
  --print-ps "$work/nosep/job.ps" 2>"$work/nosep.log" ||
  fail "a print of no transparency without the separations module failed: $(cat "$work/nosep.log")"
status=0
"$work/nosep/pdfhost" --plugins "$build/plug_ins" --headless --open "$transparent" \
  --print-ps "$work/nosep/flat.ps" 2>"$work/nosep.log" || status=$?
[ "$status" = 1 ] || fail "a flattening print without the separations module ended with status $status"
grep -q "^pdfhost: cannot print to $work/nosep/flat.ps: the separations module is missing: " \
  "$work/nosep.log" || fail "no reason for the failed flattening print: $(cat "$work/nosep.log")"
[ ! -e "$work/nosep/flat.ps" ] || fail "a failed flattening print left a job"
