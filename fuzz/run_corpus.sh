#!/bin/sh
# run_corpus.sh TARGET GLOB...: runs the fuzz target's driver over every
# regular file the globs name, and fails when they name none: a run over
# nothing has tested nothing. Paths may hold blanks: a glob is split only
# at newlines, never at blanks.
target=$1
shift
list=$(mktemp) || exit 1
trap 'rm -f "$list"' EXIT
count=0
newline='
'
for pattern in "$@"; do
  IFS=$newline
  for f in $pattern; do
    if [ -f "$f" ]; then
      printf '%s\0' "$f" >>"$list"
      count=$((count + 1))
    fi
  done
  unset IFS
done
if [ "$count" -eq 0 ]; then
  echo "run_corpus.sh: no input for $target in: $*" >&2
  exit 1
fi
xargs -0 "$target" <"$list"
