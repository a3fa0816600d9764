#!/usr/bin/env bash
# Warnings never change the scene: every golden case writes the same
# standard output (and the same files, with -o), and ends with the same exit
# status, with -w as without any warning option; --strict adds only exit
# status 3 after a warning. A case that writes a file (-o) runs in a fresh
# copy of its folder each time, and the folders after the runs must match.
#   warnings.sh PROGRAM GOLDEN_DIR
set -u
program=$(realpath "$1")
golden=$2
work=$(mktemp -d)
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
fail=0
count=0
# run NAME OPTION...: converts the case, in $work/NAME when it writes a
# file; its standard output in $work/NAME.out, standard error in
# $work/NAME.err, the exit status in status.
run() {
  local name=$1 at=$dir
  shift
  mkdir -p "$work/$name"
  if [ $writes_file = 1 ]; then
    cp -R "$dir/." "$work/$name"
    at=$work/$name
  fi
  (cd "$at" && "$program" "$@" "${plain[@]}") >"$work/$name.out" 2>"$work/$name.err" </dev/null
  status=$?
}
for dir in "$golden"/*/; do
  args=(world.wld)
  [ -f "$dir/args" ] && mapfile -t args <"$dir/args"
  plain=()
  writes_file=0
  collection=0
  for a in "${args[@]}"; do
    case $a in --out-dir | --out-dir=*) collection=1 ;; esac
    case $a in -w | --strict) ;; *) plain+=("$a") ;; esac
    case $a in -o | --output | --output=* | --out-dir | --out-dir=*) writes_file=1 ;; esac
  done
  count=$((count + 1))
  chmod -R u+w "$work"
  rm -rf "${work:?}"/*
  run plain
  plain_status=$status
  run warned -w
  warned_status=$status
  run strict --strict
  strict_status=$status
  for other in warned strict; do
    if ! cmp -s "$work/plain.out" "$work/$other.out" || ! diff -r "$work/plain" "$work/$other" >/dev/null; then
      echo "$dir: the output differs with the option of the run '$other'"
      diff "$work/plain.out" "$work/$other.out" | head -10
      fail=1
    fi
  done
  if [ "$plain_status" != "$warned_status" ]; then
    echo "$dir: exit status $warned_status with -w, $plain_status without"
    fail=1
  fi
  # The warnings and the summary come besides what the plain run writes.
  expected_strict=$plain_status
  if grep -q '^quendarl: [0-9]* warning' "$work/warned.err"; then
    [ "$plain_status" = 0 ] && expected_strict=3
    # A collection ends with the highest status of its worlds: 3 outranks
    # a world that did not open (2).
    [ $collection = 1 ] && [ "$plain_status" -lt 3 ] && expected_strict=3
  elif ! cmp -s "$work/plain.err" "$work/warned.err"; then
    echo "$dir: standard error differs with -w, and no summary line"
    fail=1
  fi
  if [ "$strict_status" != "$expected_strict" ]; then
    echo "$dir: exit status $strict_status with --strict, expected $expected_strict"
    fail=1
  fi
done
echo "$count cases checked"
exit $fail
