#!/usr/bin/env bash
# Converts one golden case in a fresh process and compares the result.
#   golden.sh PROGRAM CASE_DIR
# The case folder holds the world file and the files it names, expected.wrl
# (standard output), and optionally: args (the command line after the
# program name, one argument a line; default world.wld), expected.err
# (standard error; default empty) and expected.status (default 0).
# UPDATE_GOLDEN=1 rewrites the expected files, for review by hand.
# Each case also runs with -j 1, -j 2 and -j 8 before its arguments: the
# number of threads changes no byte of the output, the messages or the
# status.
set -u
program=$1
case_dir=$2
cd "$case_dir" || exit 2
args=()
if [ -f args ]; then
  mapfile -t args < args
else
  args=(world.wld)
fi
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
"$program" "${args[@]}" >"$out" 2>"$err" </dev/null
status=$?
if [ "${UPDATE_GOLDEN:-0}" = 1 ]; then
  cp "$out" expected.wrl
  if [ -s "$err" ]; then cp "$err" expected.err; else rm -f expected.err; fi
  if [ "$status" != 0 ]; then echo "$status" > expected.status; else rm -f expected.status; fi
  exit 0
fi
fail=0
expected_status=0
[ -f expected.status ] && expected_status=$(cat expected.status)
if [ "$status" != "$expected_status" ]; then
  echo "exit status $status, expected $expected_status"
  fail=1
fi
if ! cmp -s "$out" expected.wrl; then
  echo "standard output differs from expected.wrl:"
  diff -u expected.wrl "$out" | head -40
  fail=1
fi
expected_err=/dev/null
[ -f expected.err ] && expected_err=expected.err
if ! cmp -s "$err" "$expected_err"; then
  echo "standard error differs:"
  diff -u "$expected_err" "$err" | head -20
  fail=1
fi
for threads in 1 2 8; do
  "$program" -j "$threads" "${args[@]}" >"$out.j" 2>"$err.j" </dev/null
  status_j=$?
  if [ "$status_j" != "$status" ] || ! cmp -s "$out" "$out.j" || ! cmp -s "$err" "$err.j"; then
    echo "with -j $threads: the output, the messages or the status differ from the run without -j"
    fail=1
  fi
done
rm -f "$out.j" "$err.j"
exit $fail
