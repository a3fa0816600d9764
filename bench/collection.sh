#!/usr/bin/env bash
# Times a collection converted in one call against one process per world.
#   bench/collection.sh [--worlds N] [--cores LIST] [--format NAME] [path/to/quendarl]
# Generates N worlds (default 1,000) in folders of their own, WORLDS/Wnnnn/,
# that name the meshes of one shared folder from the collection's root
# (`object PLG\SHAPEk`, found through -I), then converts them on the cores
# of LIST (taskset; default 0-3) twice: in a loop of one process per world
# (-o), and in one --out-dir call with -j as many threads as LIST has cores.
# Prints the median of three timings of each and their ratio, and checks that
# both gave the same bytes for every world.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
worlds=1000 cores=0-3 format=glb program=$root/build/quendarl
while [ $# -gt 0 ]; do
  case $1 in
    --worlds) worlds=$2; shift 2 ;;
    --cores) cores=$2; shift 2 ;;
    --format) format=$2; shift 2 ;;
    -h | --help) sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) program=$(realpath "$1"); shift ;;
  esac
done
[ -x "$program" ] || { echo "no converter at $program (build it, or name it)"; exit 1; }
threads=$(taskset -c "$cores" nproc)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# 20 meshes of 200 triangles each (a strip), shared by every world.
mkdir PLG
for k in $(seq 0 19); do
  {
    echo "shape$k 202 200"
    for v in $(seq 0 100); do echo "$((v * 10)) 0 $k"; echo "$((v * 10)) 100 $k"; done
    for t in $(seq 0 199); do echo "0x1A0$((k % 10)) 3 $t $((t + 1)) $((t + 2))"; done
  } >"PLG/SHAPE$k.PLG"
done
# Each world: 12 objects of the shared meshes, a light and a camera.
for w in $(seq -w 1 "$worlds"); do
  mkdir -p "WORLDS/W$w"
  {
    echo "light 0 0 1 1"
    echo "camera 1 0 500 -2000"
    for i in $(seq 0 11); do
      echo "object o$i=PLG\\SHAPE$(((10#$w + i) % 20)) 1 1 1 0 $((i * 30)) 0 $((i * 1000)) 0 0"
    done
  } >"WORLDS/W$w/W$w.WLD"
done
mapfile -t names < <(ls WORLDS/*/*.WLD)
suffix=.$format
[ "$format" = vrml ] && suffix=.wrl

loop() {
  rm -rf loop && mkdir loop
  for name in "${names[@]}"; do
    base=${name##*/}
    taskset -c "$cores" "$program" -j 1 -I . --format "$format" -o "loop/${base%.*}$suffix" "$name"
  done
}
collection() {
  rm -rf dir
  taskset -c "$cores" "$program" -j "$threads" -I . --format "$format" --out-dir dir "${names[@]}" 2>/dev/null
}
# The median of three wall-clock timings of a function, in seconds.
timed() {
  local runs=()
  for _ in 1 2 3; do
    local start end
    start=$(date +%s.%N)
    "$1"
    end=$(date +%s.%N)
    runs+=("$(echo "$end - $start" | bc)")
  done
  printf '%s\n' "${runs[@]}" | sort -n | sed -n 2p
}
loop_time=$(timed loop)
collection_time=$(timed collection)
same=yes
for name in "${names[@]}"; do
  base=${name##*/}
  cmp -s "loop/${base%.*}$suffix" "dir/${name%.*}$suffix" || same=no
done
printf 'worlds %d, cores %s (%d threads), format %s\n' "$worlds" "$cores" "$threads" "$format"
printf 'one process per world: %.2f s\n' "$loop_time"
printf 'one --out-dir call:    %.2f s\n' "$collection_time"
printf 'ratio:                 %.3f\n' "$(echo "$collection_time / $loop_time" | bc -l)"
echo "the same bytes for every world: $same"
[ $same = yes ]
