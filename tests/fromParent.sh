#!/usr/bin/env bash
# The bundled example converts whole from the project's root: named as
# examples/scene/scene.wld, its files are found beside it, and the scene is
# the one written in its own folder but for the name in the header.
#   fromParent.sh PROGRAM ROOT
set -u
program=$(realpath "$1")
root=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
for world in "$root"/examples/*/*.wld; do
  folder=$(dirname "$world")
  relative=${world#"$root"/}
  (cd "$folder" && "$program" "$(basename "$world")") >"$work/inside" 2>/dev/null
  (cd "$root" && "$program" --strict "$relative") >"$work/above" 2>"$work/above.err"
  status=$?
  if [ "$status" != 0 ]; then
    echo "$relative: exit status $status with --strict from the root:"
    cat "$work/above.err"
    fail=1
  fi
  if ! diff <(sed 3d "$work/inside") <(sed 3d "$work/above") >"$work/diff"; then
    echo "$relative: the scene differs when converted from the root:"
    head -10 "$work/diff"
    fail=1
  fi
done
exit $fail
