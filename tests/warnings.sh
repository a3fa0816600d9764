#!/usr/bin/env bash
# Warnings never change the scene: every golden case writes the same
# standard output, and ends with the same exit status, with -w as without
# any warning option; --strict adds only exit status 3 after a warning.
#   warnings.sh PROGRAM GOLDEN_DIR
set -u
program=$(realpath "$1")
golden=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
count=0
for dir in "$golden"/*/; do
  args=(world.wld)
  [ -f "$dir/args" ] && mapfile -t args <"$dir/args"
  plain=()
  for a in "${args[@]}"; do
    case $a in -w | --strict) ;; *) plain+=("$a") ;; esac
  done
  (cd "$dir" && "$program" "${plain[@]}") >"$work/plain" 2>"$work/plain.err" </dev/null
  plain_status=$?
  (cd "$dir" && "$program" -w "${plain[@]}") >"$work/warned" 2>"$work/warned.err" </dev/null
  warned_status=$?
  (cd "$dir" && "$program" --strict "${plain[@]}") >"$work/strict" 2>"$work/strict.err" </dev/null
  strict_status=$?
  count=$((count + 1))
  if ! cmp -s "$work/plain" "$work/warned" || ! cmp -s "$work/plain" "$work/strict"; then
    echo "$dir: standard output differs with -w or --strict"
    diff "$work/plain" "$work/warned" | head -10
    fail=1
  fi
  if [ "$plain_status" != "$warned_status" ]; then
    echo "$dir: exit status $warned_status with -w, $plain_status without"
    fail=1
  fi
  # The warnings and the summary come after what the plain run writes.
  expected_strict=$plain_status
  if grep -q '^quendarl: [0-9]* warning' "$work/warned.err"; then
    [ "$plain_status" = 0 ] && expected_strict=3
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
