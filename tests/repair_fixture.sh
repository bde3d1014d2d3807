#!/bin/sh
# repair_fixture.sh QPDF SOURCE OUTPUT: QPDF repairs the handwritten PDF
# SOURCE into OUTPUT; warnings about what it repaired are expected. When
# the repair fails the rule fails and OUTPUT is gone, so that no fixture of
# an earlier build stays behind for the tests to use.
qpdf=$1
source=$2
output=$3
rm -f "$output" "$output.part"
if ! "$qpdf" --no-warn --warning-exit-0 "$source" "$output.part"; then
  rm -f "$output.part"
  echo "repair_fixture.sh: QPDF cannot repair $source" >&2
  exit 1
fi
mv "$output.part" "$output"
