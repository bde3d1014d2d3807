#!/bin/sh
# run_corpus_test.sh SCRIPT: run_corpus.sh over a folder whose path holds
# blanks hands the target every file whole, and fails when the globs name
# no file or when the target fails.
script=$1
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
mkdir "$dir/a folder"
printf x >"$dir/a folder/one"
printf y >"$dir/a folder/two three"
status=0

out=$(sh "$script" echo "$dir/a folder/*") || { echo "failed over existing files"; status=1; }
want="$dir/a folder/one $dir/a folder/two three"
[ "$out" = "$want" ] || { echo "ran over [$out], not [$want]"; status=1; }

if sh "$script" echo "$dir/none/*" "$dir/a folder/*.pdf" 2>/dev/null >/dev/null; then
  echo "passed without any input"
  status=1
fi
if sh "$script" false "$dir/a folder/*" 2>/dev/null; then
  echo "passed although the target failed"
  status=1
fi
exit $status
