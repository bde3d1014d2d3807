#!/bin/sh
# run_corpus.sh TARGET GLOB...: runs the fuzz target's driver over every
# regular file the globs name.
target=$1
shift
files=""
for pattern in "$@"; do
  for f in $pattern; do
    [ -f "$f" ] && files="$files
$f"
  done
done
printf '%s\n' "$files" | sed '/^$/d' | tr '\n' '\0' | xargs -0 -r "$target"
