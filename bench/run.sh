#!/usr/bin/env bash
# Times the converter as a whole process on generated inputs and on a real
# mesh, and compares it with the floor program on the largest PLG files.
#
#     bench/run.sh [--quick] [--no-download] [--mesh file.off]
#                  [--checksums file] [--kinds k1,k2,...] [path/to/quendarl]
#
# The converter defaults to build/quendarl (built first when missing). The
# benchmark's tools are built in build-bench/ (or $QUENDARL_BENCH_BUILD).
# --quick runs every input at a tenth of its size. --no-download skips
# fetching the elephant mesh when it is not cached yet; --mesh converts the
# given OFF file instead of the elephant. --checksums writes the SHA-256 of
# every output to the file, to compare the outputs of two builds with diff.
# A reference floor named by $QUENDARL_REFERENCE_FLOOR (optional) is timed
# against bench/floor.cpp on the same PLG files; bench/README.md says what
# it must do. Without the variable, ../shared/floor/ beside this tree, when
# it is there, is built and timed as the reference floor.
# --kinds times only the generated inputs named (see bench/generate.cpp),
# without the scene model, the floor and the real mesh.
#
# Per input it prints the median wall time on one thread (-j 1), the output
# bytes, the peak resident memory, the ratios of time and memory to the
# same input at a tenth of its size: about 10 is linear, about 100
# quadratic (the start of a process adds a constant, so small inputs give
# ratios below 10), and the time on two threads (-j 2) over the time on
# one. Every input is converted with -j 1, -j 2 and -j 8 once, and a NOTE
# says when the three outputs are not the same bytes. Then, on the largest
# PLG files, the conversion time on one and on two threads over the floor
# time, and the peak memory over the size of the PLG file read; a row of
# inputs of growing size shows where two threads start to pay. Pin the run
# to two cores to see the figures of a two-core machine:
# taskset -c 0,1 bench/run.sh. Every ratio of times comes from pairs of runs, one of
# each, alternating which goes first (the machine is noisy: ratios, not
# seconds), and is the median of the pairs' ratios. With a reference floor,
# also the floor's time over the reference's and the peak memory of both.
# Each input is also converted to GLB (--format glb): its rows, the GLB
# time over the VRML time of the same input, and the GLB peak memory over
# the VRML peak and over the size of the PLG files.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
quick=0
download=1
mesh=""
checksums=""
converter=""
only=""
while [ $# -gt 0 ]; do
  case $1 in
    --quick) quick=1 ;;
    --no-download) download=0 ;;
    --mesh) mesh=$(realpath "$2"); shift ;;
    --checksums) : >"$2"; checksums=$(realpath "$2"); shift ;;
    --kinds) only=$2; shift ;;
    -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d' | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "unknown option $1" >&2; exit 2 ;;
    *) converter=$1 ;;
  esac
  shift
done

# The cores this run may use (nproc counts the affinity mask: taskset), and
# the machine's.
jobs=$(nproc)
machine_cores=$(getconf _NPROCESSORS_ONLN 2>/dev/null || echo "$jobs")
build_jobs=$((jobs > 8 ? 8 : jobs))
if [ -z "$converter" ]; then
  converter=$root/build/quendarl
  if [ ! -x "$converter" ]; then
    echo "building $converter" >&2
    cmake -S "$root" -B "$root/build" >/dev/null
    cmake --build "$root/build" -j "$build_jobs" --target quendarl >/dev/null
  fi
fi
[ -x "$converter" ] || { echo "no converter at $converter" >&2; exit 2; }
converter=$(realpath "$converter")

tools=${QUENDARL_BENCH_BUILD:-$root/build-bench}
cmake -S "$root" -B "$tools" -DQUENDARL_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$tools" -j "$build_jobs" \
  --target quendarl_generate quendarl_floor quendarl_measure quendarl_off2plg quendarl_scene_bench >/dev/null
generate=$tools/bench/quendarl_generate
floor=$tools/bench/quendarl_floor
measure=$tools/bench/quendarl_measure
off2plg=$tools/bench/quendarl_off2plg

# The reference floor, only when $QUENDARL_REFERENCE_FLOOR names one:
# another program that writes the same Coordinate3 and IndexedFaceSet text,
# always at the output scale 0.001 (it takes no scale). Without the
# variable, a folder ../shared/floor/ beside this tree that holds one (a
# Makefile and floor_fast.cpp) is built in the tools' folder and named by
# the variable; the benchmark needs nothing outside this tree, so without
# either there is none.
shared_floor=$root/../shared/floor
if [ -z "${QUENDARL_REFERENCE_FLOOR:-}" ] && [ -f "$shared_floor/Makefile" ] &&
  [ -f "$shared_floor/floor_fast.cpp" ]; then
  mkdir -p "$tools/reference-floor"
  cp "$shared_floor/Makefile" "$shared_floor/floor_fast.cpp" "$tools/reference-floor/"
  if make -s -C "$tools/reference-floor" floor_fast >/dev/null; then
    export QUENDARL_REFERENCE_FLOOR=$tools/reference-floor/floor_fast
  else
    echo "NOTE: the reference floor of $shared_floor does not build; timed without it" >&2
  fi
fi
reference=${QUENDARL_REFERENCE_FLOOR:-}
if [ -n "$reference" ]; then
  if [ ! -x "$reference" ]; then
    echo "QUENDARL_REFERENCE_FLOOR=$reference is not an executable" >&2
    exit 2
  fi
  reference=$(realpath "$reference")
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/quendarl-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

if [ $quick = 1 ]; then scale=10; pairs=5; timeout=60
else scale=1; pairs=7; timeout=300; fi

if [ -z "$only" ]; then
  echo "scene model, in one process:"
  "$tools/bench/quendarl_scene_bench" $((1000000 / scale)) | sed 's/^/  /'
  echo
fi

# -- Helpers

# measure DIR OUT PROGRAM [ARGS]: one run; sets status, seconds and kib.
measure() {
  local dir=$1 out=$2
  shift 2
  read -r status seconds kib < <("$measure" -d "$dir" -o "$out" -t "$timeout" -- "$@")
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.1f", a / b; else print "-" }'; }
mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
group() { printf "%'d" "$1" 2>/dev/null || printf "%d" "$1"; }

# first_run DIR: converts DIR/world.wld into DIR/out.wrl on one thread;
# sets verdict, bytes and seconds. Then converts it with -j 2 and -j 8 and
# says when either output differs.
first_run() {
  local dir=$1 sum j
  measure "$dir" "$dir/out.wrl" "$converter" -j 1 "${flags[@]}" world.wld
  verdict=$status
  bytes=$(stat -c %s "$dir/out.wrl")
  local keep_seconds=$seconds keep_kib=$kib
  sum=$(sha256sum <"$dir/out.wrl" | cut -d' ' -f1)
  for j in 2 8; do
    measure "$dir" "$dir/out-j.wrl" "$converter" -j "$j" world.wld
    if [ "$(sha256sum <"$dir/out-j.wrl" | cut -d' ' -f1)" != "$sum" ]; then
      echo "NOTE: $(basename "$dir"): the output of -j $j differs from that of -j 1" >&2
      threads_differ=1
    fi
    rm -f "$dir/out-j.wrl"
  done
  seconds=$keep_seconds
  kib=$keep_kib
  if [ -n "$checksums" ]; then
    echo "$(basename "$dir") $verdict $sum" >>"$checksums"
  fi
}
threads_differ=0

# How many pairs for inputs that take this many seconds: short runs are
# the noisiest, and a slow input shows its ratio in one pair.
pairs_for() {
  awk -v s="$1" -v p="$pairs" 'BEGIN { print (s < 0.1) ? 2 * p + 1 : (s > 5) ? 1 : p }'
}

# interleave N A B: N pairs of one run of the command A and one of B (shell
# functions that end in measure), A first in even pairs and B first in odd
# ones. Sets a_t and b_t (median seconds), a_kib and b_kib (peaks) and
# pair_ratio (the median of B's time over A's) with pair_range (its lowest
# and highest).
interleave() {
  local n=$1 a=$2 b=$3 i ta tb
  local a_list=() b_list=() ratios=()
  a_kib=0
  b_kib=0
  for ((i = 0; i < n; i++)); do
    if ((i % 2 == 0)); then
      "$a"; ta=$seconds a_kib=$((kib > a_kib ? kib : a_kib))
      "$b"; tb=$seconds b_kib=$((kib > b_kib ? kib : b_kib))
    else
      "$b"; tb=$seconds b_kib=$((kib > b_kib ? kib : b_kib))
      "$a"; ta=$seconds a_kib=$((kib > a_kib ? kib : a_kib))
    fi
    a_list+=("$ta")
    b_list+=("$tb")
    ratios+=("$(awk -v a="$ta" -v b="$tb" 'BEGIN { printf "%.4f", b / a }')")
  done
  a_t=$(printf '%s\n' "${a_list[@]}" | median)
  b_t=$(printf '%s\n' "${b_list[@]}" | median)
  pair_ratio=$(printf '%s\n' "${ratios[@]}" | median | xargs printf '%.2f')
  local sorted
  sorted=$(printf '%s\n' "${ratios[@]}" | sort -g)
  pair_range="from $(head -1 <<<"$sorted" | xargs printf '%.2f') to $(tail -1 <<<"$sorted" | xargs printf '%.2f'), $n pairs"
}

# The commands that interleave runs: the converter on $small_dir and on
# $large_dir, and the floor on $large_dir/$floor_plg.
# flags: options given to the converter before the world's name.
flags=()
convert_small() { measure "$small_dir" /dev/null "$converter" -j 1 "${flags[@]}" world.wld; }
convert_large() { measure "$large_dir" /dev/null "$converter" -j 1 "${flags[@]}" world.wld; }
convert_large_2() { measure "$large_dir" /dev/null "$converter" -j 2 world.wld; }
# The same world with warnings off and on; the warnings themselves go to
# a file.
convert_plain() { measure "$large_dir" /dev/null "$converter" -j 1 world.wld; }
convert_warned() { measure "$large_dir" /dev/null "$converter" -j 1 -w world.wld 2>>"$work/warnings.txt"; }
run_floor() { measure "$large_dir" /dev/null "$floor" "$floor_plg" "$floor_scale"; }
# The floor at the reference's output scale, and the reference.
run_floor_milli() { measure "$large_dir" /dev/null "$floor" "$floor_plg" 0.001; }
run_reference() { measure "$large_dir" /dev/null "$reference" "$floor_plg"; }
convert_small_glb() { measure "$small_dir" /dev/null "$converter" -j 1 --format glb world.wld; }
convert_large_glb() { measure "$large_dir" /dev/null "$converter" -j 1 --format glb world.wld; }
# Without -j: as many threads as the cores the run may use, at most 8.
convert_large_default() { measure "$large_dir" /dev/null "$converter" world.wld; }
convert_large_glb_default() { measure "$large_dir" /dev/null "$converter" --format glb world.wld; }

header() {
  printf '%-48s %10s %14s %10s %9s %9s %9s\n' input seconds "output bytes" "peak MiB" "time x" \
    "memory x" "-j2/-j1"
}

# row LABEL SECONDS BYTES KIB VERDICT [TIME_RATIO MEMORY_RATIO THREADS_RATIO]
row() {
  local note=""
  [ "$5" = ok ] || note="  ($5)"
  printf '%-48s %10.4f %14s %10s %9s %9s %9s%s\n' "$1" "$2" "$(group "$3")" "$(mib "$4")" \
    "${6:-}" "${7:-}" "${8:-}" "$note"
}

# compare SMALL_LABEL SMALL_DIR LARGE_LABEL LARGE_DIR: converts both, then
# times them in interleaved pairs and prints a row for each, the ratios on
# the second. Leaves large_ok, large_kib and large_s set.
compare() {
  small_dir=$2
  large_dir=$4
  first_run "$small_dir"
  local small_verdict=$verdict small_bytes=$bytes small_s=$seconds small_kib=$kib
  first_run "$large_dir"
  local large_verdict=$verdict large_bytes=$bytes
  large_s=$seconds
  large_kib=$kib
  large_ok=0
  if [ "$small_verdict" = ok ] && [ "$large_verdict" = ok ]; then
    large_ok=1
    interleave "$(pairs_for "$large_s")" convert_small convert_large
    small_s=$a_t
    large_s=$b_t
    small_kib=$((a_kib > small_kib ? a_kib : small_kib))
    large_kib=$((b_kib > large_kib ? b_kib : large_kib))
    local scaling=$pair_ratio
    interleave "$(pairs_for "$large_s")" convert_large convert_large_2
    row "$1" "$small_s" "$small_bytes" "$small_kib" ok
    row "$3" "$large_s" "$large_bytes" "$large_kib" ok "$scaling" "$(ratio "$large_kib" "$small_kib")" \
      "$pair_ratio"
  else
    row "$1" "$small_s" "$small_bytes" "$small_kib" "$small_verdict"
    row "$3" "$large_s" "$large_bytes" "$large_kib" "$large_verdict"
  fi
}

# glb_compare SMALL_LABEL LARGE_LABEL [TIME_AIM [MEMORY_AIM]]: after compare,
# the same two inputs converted to GLB: a row for each (the time ratio of the
# two shows whether GLB grows linearly), then the GLB time over the VRML time
# of the large input in interleaved pairs, and the GLB peak memory over the
# VRML peak and, given MEMORY_AIM, over the size of the PLG files read
# (MEMORY_AIM none: the figure without an aim).
glb_compare() {
  local s_verdict s_bytes s_s s_kib l_verdict l_bytes l_s l_kib plg_bytes
  measure "$small_dir" "$small_dir/out.glb" "$converter" --format glb world.wld
  s_verdict=$status s_bytes=$(stat -c %s "$small_dir/out.glb") s_s=$seconds s_kib=$kib
  measure "$large_dir" "$large_dir/out.glb" "$converter" --format glb world.wld
  l_verdict=$status l_bytes=$(stat -c %s "$large_dir/out.glb") l_s=$seconds l_kib=$kib
  if [ -n "$checksums" ]; then
    echo "$(basename "$small_dir").glb $s_verdict $(sha256sum <"$small_dir/out.glb" | cut -d' ' -f1)" >>"$checksums"
    echo "$(basename "$large_dir").glb $l_verdict $(sha256sum <"$large_dir/out.glb" | cut -d' ' -f1)" >>"$checksums"
  fi
  rm -f "$small_dir/out.glb" "$large_dir/out.glb"
  if [ "$s_verdict" != ok ] || [ "$l_verdict" != ok ] || [ "$large_ok" != 1 ]; then
    row "  GLB: $1" "$s_s" "$s_bytes" "$s_kib" "$s_verdict"
    row "  GLB: $2" "$l_s" "$l_bytes" "$l_kib" "$l_verdict"
    return
  fi
  interleave "$(pairs_for "$l_s")" convert_small_glb convert_large_glb
  s_kib=$((a_kib > s_kib ? a_kib : s_kib))
  l_kib=$((b_kib > l_kib ? b_kib : l_kib))
  row "  GLB: $1" "$a_t" "$s_bytes" "$s_kib" ok
  row "  GLB: $2" "$b_t" "$l_bytes" "$l_kib" ok "$pair_ratio" "$(ratio "$l_kib" "$s_kib")"
  interleave "$(pairs_for "$l_s")" convert_large convert_large_glb
  plg_bytes=$(find "$large_dir" -name '*.plg' -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }')
  echo "    GLB / VRML time: $pair_ratio ($pair_range${3:+; aim: at most $3})"
  local memory_line
  memory_line="    GLB / VRML peak memory: $(ratio "$l_kib" "$large_kib")"
  if [ -n "${4:-}" ]; then
    memory_line+="; GLB peak memory / PLG files: $(ratio "$((l_kib * 1024))" "$plg_bytes")"
    if [ "$4" != none ]; then memory_line+=" (aim: at most $4)"; fi
  fi
  echo "$memory_line"
}

# against_floor PLG SCALE: the converter's text and time beside the floor's
# on $large_dir, whose out.wrl holds the converter's output.
against_floor() {
  floor_plg=$1
  floor_scale=$2
  local plg_bytes offset size
  plg_bytes=$(stat -c %s "$large_dir/$floor_plg")
  (cd "$large_dir" && "$floor" "$floor_plg" "$floor_scale" >floor.wrl)
  offset=$(grep -b -m1 -F "$(printf '\tCoordinate3 { point [')" "$large_dir/out.wrl" | cut -d: -f1 || true)
  size=$(stat -c %s "$large_dir/floor.wrl")
  if [ -n "$offset" ] && cmp -s -n "$size" -i "$offset:0" "$large_dir/out.wrl" "$large_dir/floor.wrl"; then
    echo "  the floor writes the converter's own Coordinate3 and IndexedFaceSet text"
  else
    echo "  NOTE: the floor's text is not in the converter's output (readers missing, or they differ)"
  fi
  rm -f "$large_dir/floor.wrl" "$large_dir/out.wrl"
  if [ "$large_ok" = 1 ]; then
    interleave "$(pairs_for "$large_s")" run_floor convert_large
    echo "  conversion / floor time, one thread (-j 1): $pair_ratio ($pair_range; aim: at most 1.3)"
    echo "  floor: $(printf '%.4f' "$a_t") s, $(mib "$a_kib") MiB"
    interleave "$(pairs_for "$large_s")" run_floor convert_large_2
    echo "  conversion / floor time, two threads (-j 2): $pair_ratio ($pair_range; aim: at most 0.9)"
    echo "  conversion on two threads: $(printf '%.4f' "$b_t") s, $(mib "$b_kib") MiB"
  fi
  echo "  peak memory / PLG file size (-j 1): $(ratio "$((large_kib * 1024))" "$plg_bytes") (aim: at most 1.1)"
  if [ -n "$reference" ]; then
    # Both at the output scale 0.001, so both write numbers of one form;
    # short runs, so twice the pairs.
    interleave $((2 * pairs + 1)) run_reference run_floor_milli
    echo "  floor / reference floor time: $pair_ratio ($pair_range; aim: at most 1)"
    echo "  reference floor: $(printf '%.4f' "$a_t") s, $(mib "$a_kib") MiB;" \
      "floor: $(printf '%.4f' "$b_t") s, $(mib "$b_kib") MiB"
    if [ "$large_ok" = 1 ]; then
      interleave "$(pairs_for "$large_s")" run_reference convert_large
      echo "  conversion / reference floor time, -j 1: $pair_ratio ($pair_range; aim: at most 0.95)"
      interleave "$(pairs_for "$large_s")" run_reference convert_large_glb
      echo "  GLB conversion / reference floor time, -j 1: $pair_ratio ($pair_range; aim: at most 0.6)"
      interleave "$(pairs_for "$large_s")" run_reference convert_large_default
      echo "  conversion / reference floor time, default threads ($jobs cores): $pair_ratio ($pair_range)"
      interleave "$(pairs_for "$large_s")" run_reference convert_large_glb_default
      echo "  GLB conversion / reference floor time, default threads ($jobs cores): $pair_ratio ($pair_range)"
    fi
  fi
}

# -- Generated inputs

echo "converter: $converter"
echo "reference floor: ${reference:-none (set QUENDARL_REFERENCE_FLOOR to time one)}"
echo "machine:   $machine_cores cores, $jobs of them for this run; inputs at full size$([ $quick = 1 ] && echo " / 10 (--quick)")"
mkdir -p "$work/empty"
: >"$work/empty/world.wld"
measure "$work/empty" /dev/null "$converter" world.wld # to warm up
empty=()
for _ in 1 2 3 4 5; do
  measure "$work/empty" /dev/null "$converter" world.wld
  empty+=("$seconds")
done
echo "an empty world: $(printf '%s\n' "${empty[@]}" | median | xargs printf '%.4f') s," \
  "$(mib "$kib") MiB (the start-up cost, in every figure below)"
echo
echo "(aim: every time ratio below 15)"
header

kinds=(triangles objects statements segments siblings nested multi dosnames
  loopchain sharednames sharedmoves sharedattach renames deepattach cameras variants hundreds
  missing)
[ -n "$only" ] && IFS=, read -r -a kinds <<<"$only"
declare -A labels=(
  [triangles]="PLG of N triangles"
  [objects]="PLG of N objects"
  [statements]="N object statements"
  [segments]="N segments, depth N"
  [siblings]="FIG of N sibling blocks"
  [nested]="FIG of N nested blocks"
  [multi]="##MULTI of 10 reps x N faces"
  [dosnames]="N DOS-style names of N files"
  [loopchain]="after a loop, a chain of N named"
  [sharednames]="N of a name below depth N, N/10 finds"
  [sharedmoves]="the same, each find after a move"
  [sharedattach]="N attaches of a shared name, N finds"
  [renames]="a FIG block named N times"
  [deepattach]="N/5 attaches below depth N"
  [cameras]="N cameras, N/20 includes"
  [variants]="N spellings of a file, N/16 look-ups"
  [hundreds]="PLG of N lines '1 100' (100 indices)"
  [missing]="-w, N names of missing files"
)
# N of the larger input of each kind, when not 100,000.
declare -A sizes=([triangles]=1000000 [hundreds]=1000000 [sharednames]=50000 [sharedmoves]=50000 [renames]=200000
  [cameras]=200000 [variants]=64000)
for kind in "${kinds[@]}"; do
  [ -n "${labels[$kind]:-}" ] || { echo "unknown kind $kind" >&2; exit 2; }
  n=$((${sizes[$kind]:-100000} / scale))
  "$generate" "$kind" $((n / 10)) "$work/$kind-small"
  "$generate" "$kind" "$n" "$work/$kind-large"
  flags=()
  # Every statement of this world is a warning: 100 are written, the rest counted.
  [ "$kind" = missing ] && flags=(-w)
  compare "${labels[$kind]}, N=$(group $((n / 10)))" "$work/$kind-small" \
    "${labels[$kind]}, N=$(group "$n")" "$work/$kind-large" 2>>"$work/warnings.txt"
  flags=()
  # The aims of the GLB conversion: the time of the same conversion to VRML
  # and a peak memory of 1.1 times the PLG file for the large mesh, 1.2
  # times the VRML time and 3 times the PLG file for many small objects.
  case $kind in
    triangles) glb_compare "N=$(group $((n / 10)))" "N=$(group "$n")" 1 1.1 ;;
    objects) glb_compare "N=$(group $((n / 10)))" "N=$(group "$n")" 1.2 3 ;;
    *) glb_compare "N=$(group $((n / 10)))" "N=$(group "$n")" ;;
  esac
  rm -rf "$work/$kind-small"
  if [ "$kind" = triangles ]; then
    grid_ok=$large_ok grid_kib=$large_kib grid_s=$large_s
  elif [ "$kind" = hundreds ]; then
    echo "  peak memory / PLG file size of the lines '1 100': $(ratio "$((large_kib * 1024))" \
      "$(stat -c %s "$large_dir/hundreds.plg")")"
    rm -rf "$large_dir"
  else
    rm -rf "$work/$kind-large"
  fi
done

[ -n "$only" ] && exit 0

# -- Warnings on and off

echo
echo "-w against no option on the worlds of $(group $((100000 / scale))) statements (aim: at most 1.1):"
for kind in statements segments dosnames; do
  large_dir=$work/$kind-warned
  "$generate" "$kind" $((100000 / scale)) "$large_dir"
  first_run "$large_dir"
  if [ "$verdict" = ok ]; then
    interleave "$(pairs_for "$seconds")" convert_plain convert_warned
    printf '  %-44s %s (%s)\n' "${labels[$kind]}:" "$pair_ratio" "$pair_range"
  else
    echo "  ${labels[$kind]}: $verdict"
  fi
  rm -rf "$large_dir"
done
echo "  warnings written: $(wc -l <"$work/warnings.txt") lines"

echo
large_dir=$work/triangles-large
large_ok=$grid_ok large_kib=$grid_kib large_s=$grid_s
echo "PLG of $(group $((1000000 / scale))) triangles ($(group "$(stat -c %s "$large_dir/grid.plg")") bytes):"
against_floor grid.plg 0.001
rm -rf "$large_dir"

# Where two threads start to pay: PLG files of growing size, each timed on
# one and on two threads in interleaved pairs. A list is formatted in
# blocks from PARALLEL_MIN_ITEMS (output/blocks.h) items on.
echo
echo "two threads / one thread on PLG files of N triangles (about N/2 vertices):"
for n in 10000 30000 60000 100000 200000 400000; do
  large_dir=$work/breakeven-$n
  "$generate" triangles "$n" "$large_dir"
  interleave $((2 * pairs + 1)) convert_large convert_large_2
  printf '  N=%-9s -j 1: %.4f s  -j 2: %.4f s  ratio %s\n' "$(group "$n")" "$a_t" "$b_t" "$pair_ratio"
  rm -rf "$large_dir"
done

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
  [ "$threads_differ" = 1 ] && echo "NOTE: some outputs differ between -j 1, -j 2 and -j 8 (see above)"
  exit 0
fi

# The subdivided mesh has 4 times the triangles per level: 2 levels make
# the 88,928 triangles of the elephant 1,422,848, so a linear converter
# shows a time ratio of about 16 here (4 with --quick).
levels=2
[ $quick = 1 ] && levels=1
faces0=$("$off2plg" -n mesh "$mesh" "$work/mesh-0" | awk '{ print $3 }')
faces1=$("$off2plg" -s "$levels" -n mesh "$mesh" "$work/mesh-$levels" | awk '{ print $3 }')
echo "real mesh: $mesh"
header
compare "mesh, $(group "$faces0") faces" "$work/mesh-0" \
  "mesh, $(group "$faces1") faces (subdivided, $levels levels)" "$work/mesh-$levels"
glb_compare "$(group "$faces0") faces" "$(group "$faces1") faces" 1 1.1
# The real mesh in the glTF checks of tests/gltf (the validator, and three.js
# against the VRML output, with a positive signed volume for the closed mesh).
if command -v node >/dev/null && [ -f "$root/tests/gltf/node_modules/three/package.json" ]; then
  echo "real mesh in the glTF checks:"
  node "$root/tests/gltf/check.mjs" "$converter" "$work/mesh-0/world.wld" | sed 's/^/  /' || true
else
  echo "real mesh in the glTF checks: skipped (needs node, and npm ci in tests/gltf)"
fi
echo "subdivided mesh ($(group "$(stat -c %s "$large_dir/mesh.plg")") bytes of PLG):"
against_floor mesh.plg 1
if [ "$threads_differ" = 1 ]; then
  echo "NOTE: some outputs differ between -j 1, -j 2 and -j 8 (see above)"
else
  echo "every output was the same with -j 1, -j 2 and -j 8"
fi
