#!/usr/bin/env bash
# Fuzz regression: builds the fuzz targets with clang into BUILD_DIR, runs
# each over its seed corpus and its crash fixtures, then fuzzes each for a
# short fixed time. Fails on any crash, sanitizer report, timeout or
# excess memory.
#   fuzz/regress.sh BUILD_DIR
# FUZZ_SECONDS (default 60) sets the fuzzing time per target.
set -euo pipefail
if [ $# -ne 1 ]; then
  echo "usage: $0 BUILD_DIR" >&2
  exit 2
fi
fuzz_dir=$(cd "$(dirname "$0")" && pwd)
build=$(mkdir -p "$1" && cd "$1" && pwd)
seconds=${FUZZ_SECONDS:-60}
jobs=$(nproc)
targets=(world plg fig palette)

CC=clang CXX=clang++ cmake -S "$fuzz_dir" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$jobs"

# The limits of every run: a finding is any of these being passed.
limits=(-rss_limit_mb=2048 -timeout=10)
# Inputs hold a world and the files it names, so they may be longer than
# libFuzzer's default.
max_len() {
  case $1 in
    world | fig) echo 16384 ;;
    plg) echo 8192 ;;
    palette) echo 2048 ;;
  esac
}
options() { # options shared by every run of target $1
  local t=$1
  echo "${limits[@]}" -max_len="$(max_len "$t")" -artifact_prefix="$build/artifacts/$t/"
  [ -f "$fuzz_dir/$t.dict" ] && echo -dict="$fuzz_dir/$t.dict"
  return 0
}

# The committed inputs of target $1; a target without crash fixtures has no
# folder for them.
seed_dirs() {
  local d
  for d in "$fuzz_dir/corpus/$1" "$fuzz_dir/crashes/$1"; do
    [ -d "$d" ] && echo "$d"
  done
  return 0
}

failed=0
report() { # target, log, what
  echo "FAIL: fuzz_$1 $3; the input is under $build/artifacts/$1/, the log in $2:"
  grep -E 'ERROR|SUMMARY|runtime error|fuzz check failed|Test unit written|Base64' "$2" | head -20 || true
  tail -n 30 "$2"
  failed=1
}

echo "== fuzz targets over their seeds and crash fixtures"
for t in "${targets[@]}"; do
  mkdir -p "$build/artifacts/$t" "$build/logs"
  log=$build/logs/$t-fixtures.log
  # shellcheck disable=SC2046
  mapfile -t inputs < <(find $(seed_dirs "$t") -type f | sort)
  # shellcheck disable=SC2046
  if "$build/fuzz_$t" $(options "$t") "${inputs[@]}" >"$log" 2>&1; then
    echo "fuzz_$t: ${#inputs[@]} inputs pass"
  else
    report "$t" "$log" "fails on a fixture"
  fi
done
[ $failed = 0 ] || exit 1

echo "== fuzzing each target for ${seconds}s"
run_one() {
  local t=$1 work=$build/corpus-work/$1 log=$build/logs/$1-fuzz.log
  rm -rf "$work"
  mkdir -p "$work"
  # New inputs go to the work folder; seeds and fixtures are only read.
  # shellcheck disable=SC2046
  "$build/fuzz_$t" $(options "$t") -max_total_time="$seconds" -print_final_stats=1 \
    "$work" $(seed_dirs "$t") >"$log" 2>&1
}
# As many at once as there are cores.
pids=() names=()
for t in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do sleep 1; done
  run_one "$t" &
  pids+=($!) names+=("$t")
done
for i in "${!pids[@]}"; do
  t=${names[$i]} log=$build/logs/${names[$i]}-fuzz.log
  if wait "${pids[$i]}"; then
    # The last status line: executions, coverage, features, corpus.
    echo "fuzz_$t: $(grep -E '^#[0-9]+' "$log" | tail -n 1)"
  else
    report "$t" "$log" "found a fault while fuzzing"
  fi
done
if [ $failed != 0 ]; then
  echo "Minimise a saved input with: fuzz_TARGET -minimize_crash=1 -runs=100000 INPUT," >&2
  echo "then add it under fuzz/crashes/TARGET/ with the fix." >&2
fi
exit $failed
