#!/usr/bin/env bash
# Converts worlds and loads each output in two VRML 1.0 readers, and the
# same worlds as VRML97 and X3D in the readers of those formats.
#   readers.sh PROGRAM VRMLCHECK CASE...
# A CASE is a golden case folder (its world.wld, or the command line in its
# args file, one argument a line) or a world file. The conversion runs in
# the case's folder. A case whose expected.status is not 0 writes no scene
# and is skipped, as is one whose standard output is no scene (help, or a
# scene written to a file with -o). The output must load in vrmlcheck (Coin) and in tovrmlx3d
# (TOVRMLX3D, default tovrmlx3d; see vrmlcheck/tovrmlx3d-load.sh) without a
# message; a case folder's expected.counts lists lines vrmlcheck must print.
# The VRML97 output (--format vrml97) must load in vrmlcheck without a
# message, with the faces, line segments, levels of detail, lights, cameras
# and bounding box of the VRML 1.0 output; the X3D outputs (--format x3dv,
# --format x3d) must load in tovrmlx3d without a message, and the XML must
# be well formed (xmllint, package libxml2-utils, when installed).
# Exit status: 0 passed, 1 a case failed, 77 every case was skipped.
set -u
absolute() { case $1 in /*) echo "$1" ;; */*) echo "$PWD/$1" ;; *) command -v "$1" ;; esac; }
program=$(absolute "$1")
vrmlcheck=$(absolute "$2")
shift 2
load=$(dirname "$(absolute "$0")")/vrmlcheck/tovrmlx3d-load.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
out=$work/out.wrl counts=$work/counts messages=$work/messages

# Shows the output lines a reader's message points at ("line 12").
quoteLines() {
  grep -o -E 'line +[0-9]+' "$messages" | grep -o -E '[0-9]+' | sort -un | head -3 |
    while read -r n; do printf '    output line %d: %s\n' "$n" "$(sed -n "${n}p" "$out")"; done
}

# The counts that the VRML97 output must share with the VRML 1.0 output.
shared='^(faces|lineSegments|lods|lights|cameras|bboxMin|bboxMax)='
checkNewFormats() {
  local kept=$out
  out=$work/out97.wrl
  if ! (cd "$dir" && "$program" --format vrml97 "${args[@]}") >"$out" 2>/dev/null </dev/null; then
    echo "$case_path: the VRML97 conversion failed"
    fail=1
  elif ! "$vrmlcheck" "$out" >"$counts.97" 2>"$messages"; then
    echo "$case_path: Coin did not load the VRML97 output:"
    sed 's/^/    /' "$messages"
    quoteLines
    fail=1
  elif ! diff <(grep -E "$shared" "$counts") <(grep -E "$shared" "$counts.97") >"$messages"; then
    echo "$case_path: the VRML97 output is not the VRML 1.0 scene (< VRML 1.0, > VRML97):"
    sed 's/^/    /' "$messages"
    fail=1
  fi
  for format in x3dv x3d; do
    out=$work/out.$format
    if ! (cd "$dir" && "$program" --format $format "${args[@]}") >"$out" 2>/dev/null </dev/null; then
      echo "$case_path: the $format conversion failed"
      fail=1
      continue
    fi
    if [ $format = x3d ] && command -v xmllint >/dev/null && ! xmllint --noout "$out" 2>"$messages"; then
      echo "$case_path: the X3D XML is not well formed:"
      sed 's/^/    /' "$messages"
      fail=1
    fi
    if ! bash "$load" "$out" >"$messages"; then
      echo "$case_path: tovrmlx3d did not load the $format output cleanly:"
      sed 's/^/    /' "$messages"
      quoteLines
      fail=1
    fi
  done
  out=$kept
}

fail=0
ran=0
for case_path in "$@"; do
  if [ -d "$case_path" ]; then
    dir=$case_path
    if [ -f "$dir/expected.status" ] && [ "$(cat "$dir/expected.status")" != 0 ]; then
      echo "$case_path: skipped, exit status $(cat "$dir/expected.status") expected"
      continue
    fi
    if [ "$(head -c 5 "$dir/expected.wrl")" != "#VRML" ]; then
      echo "$case_path: skipped, no scene on standard output"
      continue
    fi
    args=(world.wld)
    [ -f "$dir/args" ] && mapfile -t args <"$dir/args"
    if printf '%s\n' "${args[@]}" | grep -q -x -e --format; then
      echo "$case_path: skipped, a case of its own format"
      continue
    fi
  else
    dir=$(dirname "$case_path")
    args=("$(basename "$case_path")")
  fi
  ran=$((ran + 1))
  (cd "$dir" && "$program" "${args[@]}") >"$out" 2>"$messages" </dev/null
  status=$?
  if [ $status -ne 0 ]; then
    echo "$case_path: conversion ended with exit status $status"
    sed 's/^/    /' "$messages"
    fail=1
    continue
  fi
  if ! "$vrmlcheck" "$out" >"$counts" 2>"$messages"; then
    echo "$case_path: Coin did not load the output:"
    sed 's/^/    /' "$messages"
    quoteLines
    fail=1
  elif [ -d "$case_path" ] && [ -f "$case_path/expected.counts" ]; then
    while read -r line; do
      case $line in '' | '#'*) continue ;; esac
      if ! grep -q -x -F "$line" "$counts"; then
        echo "$case_path: expected.counts has $line; vrmlcheck printed:"
        sed 's/^/    /' "$counts"
        fail=1
      fi
    done <"$case_path/expected.counts"
  fi
  if ! bash "$load" "$out" >"$messages"; then
    echo "$case_path: tovrmlx3d did not load the output cleanly:"
    sed 's/^/    /' "$messages"
    quoteLines
    fail=1
  fi
  checkNewFormats
done
[ $fail -ne 0 ] && exit 1
[ $ran -eq 0 ] && exit 77
exit 0
