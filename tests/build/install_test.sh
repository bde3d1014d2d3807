#!/bin/sh
# install_test.sh CMAKE BUILD BINDIR LIBDIR DATADIR
# Installs BUILD into a temporary prefix and runs the installed pdfhost
# from there, without --plugins: it must load the installed plug-in, then
# prefer a plug_ins/ folder next to itself, and open the installed sample.
set -eu
cmake=$1 build=$2 bindir=$3 libdir=$4 datadir=$5
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "install_test: $*" >&2; exit 1; }

"$cmake" --install "$build" --prefix "$prefix" >"$prefix/install.log" || {
  cat "$prefix/install.log" >&2; fail "cmake --install failed"; }
exe=$prefix/$bindir/pdfhost
plugin=$prefix/$libdir/pdfhost/plug_ins/TLVA_SpotColors.so
sample=$prefix/$datadir/pdfhost/sample.pdf
for f in "$exe" "$plugin" "$sample"; do [ -f "$f" ] || fail "not installed: $f"; done

# Run from elsewhere, so that nothing is found through the working folder.
cd /
info=$("$exe" --headless --info) || fail "--info failed"
echo "$info" | grep -qxF "plugin TLVA_SpotColors $plugin" ||
  fail "installed plug-in not loaded; --info said:
$info"
echo "$info" | grep -qxF "item Extensions TLVA:SpotColor Telva Spot Colors" ||
  fail "no palette item; --info said:
$info"

"$exe" --headless --open "$sample" --menu Extensions/TLVA:SpotColor --print-ps "$prefix/job.ps" ||
  fail "the installed sample did not open and print"
tr '\r' '\n' <"$prefix/job.ps" | grep -q '^%%\*\*\*\*Begin SpotComments' ||
  fail "the job printed from the installed tree has no spot comments"

# The modules loaded on demand, found beside the installed rendering
# module: MuPDF's for a page flattened, the window's for the window.
for module in pdfhost_render pdfhost_sep pdfhost_window; do
  [ -f "$prefix/$libdir/pdfhost/$module.so" ] || fail "not installed: $module.so"
done
"$exe" --headless --open "$build/fixtures/transparent.pdf" --print-ps "$prefix/flat.ps" ||
  fail "the installed tree did not flatten a page"
grep -q '^% flattened' "$prefix/flat.ps" || fail "the installed tree flattened no page"
"$exe" --open "$sample" --quit || fail "the installed tree did not show the window"

# A plug_ins/ folder next to the executable comes first.
mkdir "$prefix/$bindir/plug_ins"
cp "$plugin" "$prefix/$bindir/plug_ins/"
info=$("$exe" --headless --info) || fail "--info failed"
echo "$info" | grep -qxF "plugin TLVA_SpotColors $prefix/$bindir/plug_ins/TLVA_SpotColors.so" ||
  fail "plug_ins/ next to the executable not taken first; --info said:
$info"
echo "$info" | grep -c '^plugin ' | grep -qx 1 || fail "more than one plug-in loaded:
$info"
