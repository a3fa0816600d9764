#!/usr/bin/env bash
# Loads a VRML file with tovrmlx3d and says whether it read it cleanly.
#   tovrmlx3d-load.sh FILE
# TOVRMLX3D names the program (default tovrmlx3d). Its exit status says
# little: after a syntax error it writes "Warning: ... Error when reading,
# will skip the rest" and still exits 0. So the verdict comes from standard
# error: every line fails the load except the warning about the unknown node
# BackgroundColor, which the converter writes for -b with its field declared
# so that readers may skip it. Prints the lines that failed it.
# Exit status: 0 loaded cleanly, 1 not.
set -u
file=$1
err=$(mktemp)
trap 'rm -f "$err"' EXIT
"${TOVRMLX3D:-tovrmlx3d}" "$file" --encoding classic >/dev/null 2>"$err" </dev/null
status=$?
accepted=': Warning: VRML/X3D: Unknown node of type "BackgroundColor" \(named ""\)$'
other=$(grep -v -E "$accepted" "$err")
[ -n "$other" ] && printf '%s\n' "$other"
if [ $status -ne 0 ]; then
  echo "tovrmlx3d: exit status $status"
  exit 1
fi
[ -z "$other" ]
