#!/bin/sh
# repair_fixture_test.sh SCRIPT QPDF GOOD: the text-fixture rule makes a PDF
# of the handwritten GOOD, and fails on a source QPDF cannot repair, taking
# away the fixture an earlier build left.
script=$1
qpdf=$2
good=$3
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
status=0

if ! sh "$script" "$qpdf" "$good" "$dir/good.pdf" || [ "$(head -c 5 "$dir/good.pdf")" != "%PDF-" ]; then
  echo "no PDF made of $good"
  status=1
fi

printf 'no trailer, no objects\n' >"$dir/broken.txt"
cp "$dir/good.pdf" "$dir/stale.pdf"
if sh "$script" "$qpdf" "$dir/broken.txt" "$dir/stale.pdf" 2>/dev/null; then
  echo "a failed repair passed"
  status=1
fi
if [ -e "$dir/stale.pdf" ]; then
  echo "a failed repair left the earlier fixture"
  status=1
fi
exit $status
