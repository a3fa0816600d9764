#!/usr/bin/env bash
# Loads every hand-written sample in both readers and checks each verdict
# against the table in the samples folder.
#   samples.sh VRMLCHECK TABLE [TOVRMLX3D]
# Each line of TABLE: a sample file (beside TABLE), what vrmlcheck does with
# it, what tovrmlx3d does with it ("loads" or "rejects"), then an optional
# "#" comment. A sample NAME.wrl that vrmlcheck loads may have NAME.counts:
# lines vrmlcheck must print. Without TOVRMLX3D its column is not checked.
set -u
vrmlcheck=$1
table=$2
tovrmlx3d=${3:-}
here=$(dirname "$0")
samples=$(dirname "$table")
counts=$(mktemp) messages=$(mktemp)
trap 'rm -f "$counts" "$messages"' EXIT
fail=0
checked=0
while read -r sample coin castle _; do
  case $sample in '' | '#'*) continue ;; esac
  file=$samples/$sample
  checked=$((checked + 1))
  "$vrmlcheck" "$file" >"$counts" 2>"$messages"
  status=$?
  case $status in
  0) verdict=loads ;;
  1) verdict=rejects ;;
  *) verdict="exit status $status" ;;
  esac
  if [ "$verdict" != "$coin" ]; then
    echo "$sample: vrmlcheck $verdict, expected $coin"
    sed 's/^/    /' "$messages"
    fail=1
  elif [ "$verdict" = loads ] && [ -f "${file%.wrl}.counts" ]; then
    while read -r line; do
      if ! grep -q -x -F "$line" "$counts"; then
        echo "$sample: vrmlcheck did not print $line; it printed:"
        sed 's/^/    /' "$counts"
        fail=1
      fi
    done <"${file%.wrl}.counts"
  fi
  if [ -n "$tovrmlx3d" ]; then
    verdict=loads
    TOVRMLX3D=$tovrmlx3d bash "$here/tovrmlx3d-load.sh" "$file" >"$messages" || verdict=rejects
    if [ "$verdict" != "$castle" ]; then
      echo "$sample: tovrmlx3d $verdict, expected $castle"
      sed 's/^/    /' "$messages"
      fail=1
    fi
  fi
done <"$table"
if [ $checked -eq 0 ]; then
  echo "no samples in $table"
  fail=1
fi
[ -z "$tovrmlx3d" ] && echo "tovrmlx3d not given: its verdicts were not checked"
exit $fail
