#!/usr/bin/env bash
# Converts one golden case in a fresh process and compares the result.
#   golden.sh PROGRAM CASE_DIR
# The case folder holds the world file and the files it names, expected.wrl
# (standard output), and optionally: args (the command line after the
# program name, one argument a line; default world.wld), expected.err
# (standard error; default empty) and expected.status (default 0).
# A case whose command line writes files (-o, --output, --out-dir) runs in a
# copy of its folder, and afterwards the copy must hold exactly the case's
# own files, unchanged, and those of its expected.files folder: no file left
# half written, no temporary file left behind.
# UPDATE_GOLDEN=1 rewrites the expected files, for review by hand.
# Each case also runs with -j 1, -j 2 and -j 8 before its arguments (a case
# that writes a file, each in a fresh copy of its folder): the number of
# threads changes no byte of the output, the messages, the status or the
# files written.
set -u
program=$1
case_dir=$(cd "$2" && pwd) || exit 2
case $program in /*) ;; */*) program=$PWD/$program ;; esac
cd "$case_dir" || exit 2
args=()
if [ -f args ]; then
  mapfile -t args < args
else
  args=(world.wld)
fi
out=$(mktemp) err=$(mktemp) scratch=""
trap 'rm -f "$out" "$err"; [ -z "$scratch" ] || rm -rf "$scratch"' EXIT
writes_file=0
for a in "${args[@]}"; do
  case $a in -o | --output | --output=* | --out-dir | --out-dir=*) writes_file=1 ;; esac
done
if [ $writes_file = 1 ]; then
  scratch=$(mktemp -d)
  cp -R . "$scratch/run" && cp -R . "$scratch/want" || exit 2
  [ -d expected.files ] && cp -R expected.files/. "$scratch/want/"
  cd "$scratch/run" || exit 2
fi
"$program" "${args[@]}" >"$out" 2>"$err" </dev/null
status=$?
folder_differs=0
if [ $writes_file = 1 ]; then
  cd "$case_dir" || exit 2
  diff -r "$scratch/want" "$scratch/run" >"$scratch/diff" || folder_differs=1
fi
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
if [ $folder_differs = 1 ]; then
  echo "the case's folder after the run is not its own files and those of expected.files:"
  head -20 "$scratch/diff"
  fail=1
fi
for threads in 1 2 8; do
  dir=$case_dir
  if [ $writes_file = 1 ]; then
    rm -rf "$scratch/j"
    cp -R "$case_dir" "$scratch/j" || exit 2
    dir=$scratch/j
  fi
  (cd "$dir" && "$program" -j "$threads" "${args[@]}" >"$out.j" 2>"$err.j" </dev/null)
  status_j=$?
  if [ "$status_j" != "$status" ] || ! cmp -s "$out" "$out.j" || ! cmp -s "$err" "$err.j" ||
    { [ $writes_file = 1 ] && ! diff -r "$scratch/run" "$scratch/j" >/dev/null; }; then
    echo "with -j $threads: the output, the messages, the status or the files written differ" \
      "from the run without -j"
    fail=1
  fi
done
rm -f "$out.j" "$err.j"
exit $fail
