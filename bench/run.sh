#!/usr/bin/env bash
# Times the converter as a whole process on generated inputs and on a real
# mesh, and compares it with the floor program on the largest PLG file.
#
#     bench/run.sh [--quick] [--no-download] [--mesh file.off]
#                  [--checksums file] [path/to/quendarl]
#
# The converter defaults to build/quendarl (built first when missing). The
# benchmark's tools are built in build-bench/ (or $QUENDARL_BENCH_BUILD).
# --quick runs every input at a tenth of its size. --no-download skips
# fetching the elephant mesh when it is not cached yet; --mesh converts the
# given OFF file instead of the elephant. --checksums writes the SHA-256 of
# every output to the file, to compare the outputs of two builds with diff.
#
# Per input it prints the median wall time of several runs, the output
# bytes, the peak resident memory, and the ratios of time and memory to the
# same input at a tenth of its size: about 10 is linear, about 100 quadratic
# (the start of a process adds a constant, so small inputs give ratios
# below 10). Then the conversion time over the floor time, from pairs of
# interleaved runs (ratios, not seconds: the machine is noisy), and the peak
# memory over the size of the PLG file read.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
quick=0
download=1
mesh=""
checksums=""
converter=""
while [ $# -gt 0 ]; do
  case $1 in
    --quick) quick=1 ;;
    --no-download) download=0 ;;
    --mesh) mesh=$(realpath "$2"); shift ;;
    --checksums) : >"$2"; checksums=$(realpath "$2"); shift ;;
    -h|--help) sed -n '2,21p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "unknown option $1" >&2; exit 2 ;;
    *) converter=$1 ;;
  esac
  shift
done

jobs=$(nproc)
if [ -z "$converter" ]; then
  converter=$root/build/quendarl
  if [ ! -x "$converter" ]; then
    echo "building $converter" >&2
    cmake -S "$root" -B "$root/build" >/dev/null
    cmake --build "$root/build" -j "$jobs" --target quendarl >/dev/null
  fi
fi
[ -x "$converter" ] || { echo "no converter at $converter" >&2; exit 2; }
converter=$(realpath "$converter")

tools=${QUENDARL_BENCH_BUILD:-$root/build-bench}
cmake -S "$root" -B "$tools" -DQUENDARL_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$tools" -j "$jobs" \
  --target quendarl_generate quendarl_floor quendarl_measure quendarl_off2plg >/dev/null
generate=$tools/bench/quendarl_generate
floor=$tools/bench/quendarl_floor
measure=$tools/bench/quendarl_measure
off2plg=$tools/bench/quendarl_off2plg

work=$(mktemp -d "${TMPDIR:-/tmp}/quendarl-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

if [ $quick = 1 ]; then scale=10; runs=3; pairs=5; timeout=60
else scale=1; runs=5; pairs=9; timeout=300; fi

# -- Helpers

# measure DIR OUT PROGRAM [ARGS]: sets status, seconds and kib for one run.
measure() {
  local dir=$1 out=$2
  shift 2
  read -r status seconds kib < <("$measure" -d "$dir" -o "$out" -t "$timeout" -- "$@")
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.1f", a / b; else print "-" }'; }
mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
group() { printf "%'d" "$1" 2>/dev/null || printf "%d" "$1"; }

# time_input DIR: converts DIR/world.wld; the first run's output goes to
# DIR/out.wrl. Sets t (median seconds), kib (peak), bytes and verdict.
time_input() {
  local dir=$1 list=() i
  measure "$dir" "$dir/out.wrl" "$converter" world.wld
  verdict=$status
  bytes=$(stat -c %s "$dir/out.wrl")
  if [ -n "$checksums" ]; then
    echo "$(basename "$dir") $verdict $(sha256sum <"$dir/out.wrl" | cut -d' ' -f1)" >>"$checksums"
  fi
  local peak=$kib
  list+=("$seconds")
  if [ "$verdict" = ok ]; then
    # Short runs are the noisiest: they get more of them. A slow input gets
    # one run more: its ratio shows it anyway.
    local n
    n=$(awk -v s="$seconds" -v r="$runs" \
      'BEGIN { print (s < 0.05) ? 3 * r : (s < 0.5) ? r + 2 : (s > 5) ? 2 : r }')
    for ((i = 1; i < n; i++)); do
      measure "$dir" /dev/null "$converter" world.wld
      list+=("$seconds")
      [ "$kib" -gt "$peak" ] && peak=$kib
    done
  fi
  kib=$peak
  t=$(printf '%s\n' "${list[@]}" | median)
}

header() {
  printf '%-48s %10s %14s %10s %9s %9s\n' input seconds "output bytes" "peak MiB" "time x" "memory x"
}

# row LABEL: the figures of the last time_input, with the ratios to the
# previous row's when ratios are asked for.
row() {
  local label=$1 with_ratio=${2:-}
  local tr="" mr=""
  if [ -n "$with_ratio" ]; then tr=$(ratio "$t" "$prev_t"); mr=$(ratio "$kib" "$prev_kib"); fi
  local note=""
  [ "$verdict" = ok ] || note="  ($verdict)"
  printf '%-48s %10.4f %14s %10s %9s %9s%s\n' "$label" "$t" "$(group "$bytes")" "$(mib "$kib")" "$tr" "$mr" "$note"
  prev_t=$t
  prev_kib=$kib
}

# floor_pairs DIR PLG [SCALE]: conversion over floor time in interleaved
# pairs, alternating which runs first; sets pair_ratio "median (min-max)".
floor_pairs() {
  local dir=$1 plg=$2 fscale=${3:-0.001} i tc tf list=()
  for ((i = 0; i < pairs; i++)); do
    if ((i % 2 == 0)); then
      measure "$dir" /dev/null "$converter" world.wld; tc=$seconds
      measure "$dir" /dev/null "$floor" "$plg" "$fscale"; tf=$seconds; floor_kib=$kib
    else
      measure "$dir" /dev/null "$floor" "$plg" "$fscale"; tf=$seconds; floor_kib=$kib
      measure "$dir" /dev/null "$converter" world.wld; tc=$seconds
    fi
    list+=("$(awk -v a="$tc" -v b="$tf" 'BEGIN { printf "%.4f", a / b }')")
  done
  local sorted
  sorted=$(printf '%s\n' "${list[@]}" | sort -g)
  pair_ratio="$(printf '%s\n' "${list[@]}" | median | xargs printf '%.2f') \
(from $(head -1 <<<"$sorted" | xargs printf '%.2f') to $(tail -1 <<<"$sorted" | xargs printf '%.2f'), $pairs pairs)"
}

# same_geometry DIR PLG [SCALE]: whether the floor's text stands in the
# converter's output (DIR/out.wrl) at its first Coordinate3 node.
same_geometry() {
  local dir=$1 plg=$2 fscale=${3:-0.001} offset size
  (cd "$dir" && "$floor" "$plg" "$fscale" >floor.wrl)
  offset=$(grep -b -m1 -F "$(printf '\tCoordinate3 { point [')" "$dir/out.wrl" | cut -d: -f1 || true)
  size=$(stat -c %s "$dir/floor.wrl")
  if [ -n "$offset" ] && cmp -s -n "$size" -i "$offset:0" "$dir/out.wrl" "$dir/floor.wrl"; then
    echo "the floor writes the converter's own Coordinate3 and IndexedFaceSet text"
  else
    echo "NOTE: the floor's text is not in the converter's output (readers missing, or they differ)"
  fi
  rm -f "$dir/floor.wrl"
}

# -- Inputs

full_triangles=$((1000000 / scale))
full_count=$((100000 / scale))

echo "converter: $converter"
echo "machine:   $jobs cores; median of $runs runs or more; inputs at full size$([ $quick = 1 ] && echo " / 10 (--quick)")"
mkdir -p "$work/empty"
: >"$work/empty/world.wld"
measure "$work/empty" /dev/null "$converter" world.wld # to warm up
time_input "$work/empty"
echo "an empty world: $(printf '%.4f' "$t") s, $(mib "$kib") MiB (start-up cost, in every figure below)"
echo
echo "(aim: every time ratio below 15)"
header

kinds=(triangles objects statements segments siblings nested multi)
declare -A labels=(
  [triangles]="PLG of N triangles"
  [objects]="PLG of N objects"
  [statements]="N object statements"
  [segments]="N segments, depth N"
  [siblings]="FIG of N sibling blocks"
  [nested]="FIG of N nested blocks"
  [multi]="##MULTI of 10 reps x N faces"
)
for kind in "${kinds[@]}"; do
  n=$full_count
  [ "$kind" = triangles ] && n=$full_triangles
  for size in $((n / 10)) "$n"; do
    dir=$work/$kind-$size
    "$generate" "$kind" "$size" "$dir"
    time_input "$dir"
    if [ "$size" = "$n" ]; then
      row "${labels[$kind]}, N=$(group "$size")" ratio
    else
      row "${labels[$kind]}, N=$(group "$size")"
    fi
    if [ "$kind" = triangles ] && [ "$size" = "$n" ]; then
      grid_kib=$kib
      grid_verdict=$verdict
    else
      rm -rf "$dir"
    fi
  done
done

echo
grid=$work/triangles-$full_triangles
plg_bytes=$(stat -c %s "$grid/grid.plg")
echo "PLG of $(group "$full_triangles") triangles ($(group "$plg_bytes") bytes):"
echo "  $(same_geometry "$grid" grid.plg)"
if [ "$grid_verdict" = ok ]; then
  floor_pairs "$grid" grid.plg
  echo "  conversion / floor time: $pair_ratio (aim: at most 1.3)"
  echo "  floor peak memory: $(mib "$floor_kib") MiB"
fi
echo "  peak memory / PLG file size: $(ratio "$((grid_kib * 1024))" "$plg_bytes") (aim: at most 2)"
rm -rf "$grid"

# -- A real mesh

cache=$tools/mesh
if [ -z "$mesh" ]; then
  mesh=$cache/refined_elephant.off
  if [ ! -s "$mesh" ] && [ $download = 1 ]; then
    mkdir -p "$cache"
    # The package is only fetched and unpacked here, never installed.
    (
      cd "$cache"
      apt-get download libcgal-demo >/dev/null 2>&1 || exit 0
      dpkg-deb --fsys-tarfile libcgal-demo_*.deb |
        tar -xO ./usr/share/doc/libcgal-dev/data.tar.gz |
        tar -xzO data/meshes/refined_elephant.off >refined_elephant.off.part &&
        mv refined_elephant.off.part refined_elephant.off
      rm -f libcgal-demo_*.deb refined_elephant.off.part
    ) || true
  fi
fi
echo
if [ ! -s "$mesh" ]; then
  echo "real mesh: skipped (no $mesh; run without --no-download where apt-get download works)"
  exit 0
fi

# The subdivided mesh: 4 times the triangles per level; 2 levels make the
# 88,928 triangles of the elephant 1,422,848.
levels=2
[ $quick = 1 ] && levels=1
echo "real mesh: $mesh"
header
for l in 0 "$levels"; do
  dir=$work/mesh-$l
  faces=$("$off2plg" -s "$l" -n mesh "$mesh" "$dir" | awk '{ print $3 }')
  time_input "$dir"
  label="mesh, $(group "$faces") faces"
  [ "$l" = 0 ] || label="$label (subdivided, $l levels)"
  row "$label"
done
mesh_bytes=$(stat -c %s "$dir/mesh.plg")
mesh_kib=$kib
echo "subdivided mesh ($(group "$mesh_bytes") bytes of PLG):"
echo "  $(same_geometry "$dir" mesh.plg 1)"
if [ "$verdict" = ok ]; then
  floor_pairs "$dir" mesh.plg 1
  echo "  conversion / floor time: $pair_ratio (aim: at most 1.3)"
fi
echo "  peak memory / PLG file size: $(ratio "$((mesh_kib * 1024))" "$mesh_bytes") (aim: at most 2)"
