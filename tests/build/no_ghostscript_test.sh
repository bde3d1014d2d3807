#!/bin/sh
# no_ghostscript_test.sh CMAKE SOURCE MAKE CC CXX PKG_CONFIG
# Configures SOURCE (Release, tests on as by default) with every folder
# that holds a gs ignored: the configure must pass, say in one line that
# the sample was left out, and still have the host and the plug-in to build.
# The tools it needs from those folders are named to it.
set -eu
cmake=$1 source=$2 make=$3 cc=$4 cxx=$5 pkg_config=$6
ignore=""
for dir in $(echo "$PATH" | tr ':' ' ') /bin /usr/bin /usr/local/bin; do
  [ -x "$dir/gs" ] && ignore="$ignore${ignore:+;}$dir"
done
build=$(mktemp -d)
trap 'rm -rf "$build"' EXIT
fail() { echo "no_ghostscript_test: $*" >&2; exit 1; }

"$cmake" -S "$source" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_IGNORE_PATH="$ignore" \
  -DCMAKE_MAKE_PROGRAM="$make" -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
  -DPKG_CONFIG_EXECUTABLE="$pkg_config" >"$build/configure.log" 2>&1 || {
  cat "$build/configure.log" >&2; fail "configure failed without Ghostscript"; }
grep -c 'sample document' "$build/configure.log" | grep -qx 1 ||
  fail "no single line about the sample; configure said:
$(cat "$build/configure.log")"
grep -q -- '-- Ghostscript (gs) not found: the sample document and the tests are left out' \
  "$build/configure.log" || fail "the line does not say what was left out"

targets=$("$cmake" --build "$build" --target help)
for t in pdfhost TLVA_SpotColors; do
  echo "$targets" | grep -qw "$t" || fail "target $t missing without Ghostscript"
done
if echo "$targets" | grep -qw example_sample; then fail "the sample is still built"; fi
