#!/usr/bin/env bash
# Checks that the benchmark measures what it claims to:
# - a mesh brought in by quendarl_off2plg converts to the source mesh itself
#   (same vertices, same faces in the same order, each face's indices
#   reversed: the source's counter-clockwise faces are clockwise in the VRML
#   output, as its vertexOrdering says), and the floor writes that same text;
# - on generated PLG files the floor writes exactly the converter's
#   Coordinate3 and IndexedFaceSet text;
# - every kind of generated input converts to the same bytes with -j 1,
#   -j 2 and -j 8 (the triangles large enough for every list and PLG line
#   kind to go to threads).
#   check.sh CONVERTER TOOL_DIR
set -u
converter=$1
tools=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0

# contains WHOLE PART: whether the text of PART stands in WHOLE, starting at
# WHOLE's first Coordinate3 node.
# shellcheck disable=SC2317 # called through check
contains() {
  local offset
  offset=$(grep -b -m1 -F "$(printf '\tCoordinate3 { point [')" "$1" | cut -d: -f1)
  [ -n "$offset" ] && cmp -s -n "$(stat -c %s "$2")" -i "$offset:0" "$1" "$2"
}

check() { # check WHAT COMMAND...: runs the command, reports a failure
  local what=$1
  shift
  if ! "$@"; then
    echo "FAIL: $what"
    fail=1
  fi
}

# A tetrahedron with faces in no sorted order; z values that are not 0 show
# a mirror in z, and distinct first indices show a reversed face.
cat >"$work/tetra.off" <<'EOF'
OFF
# comment line
4 4 0
0.25 -0.5 2
1 0 -0.75
0 1.5 0.125
-2 0.5 1
3 2 0 1
3 0 3 1
3 3 0 2
3 1 2 3
EOF
{
  printf '\tCoordinate3 { point [\n'
  printf '\t\t%s,\n' "0.250000 -0.500000 2.000000" "1.000000 0.000000 -0.750000" \
    "0.000000 1.500000 0.125000" "-2.000000 0.500000 1.000000"
  printf '\t\t]\n\t}\n\tIndexedFaceSet {\n\t\tcoordIndex [\n'
  printf '\t\t\t%s, -1, \n' "1, 0, 2" "1, 3, 0" "2, 0, 3" "3, 2, 1"
  printf '\t\t\t]\n\t\tmaterialIndex [\n\t\t\t0,\n\t\t\t0,\n\t\t\t0,\n\t\t\t0,\n\t\t]\n\t}\n'
} >"$work/tetra.expected"

"$tools/quendarl_off2plg" -n tetra "$work/tetra.off" "$work/tetra" >/dev/null
(cd "$work/tetra" && "$converter" world.wld >out.wrl && "$tools/quendarl_floor" tetra.plg 1 >floor.wrl)
check "the converted OFF mesh is the source mesh" contains "$work/tetra/out.wrl" "$work/tetra.expected"
check "the floor writes the source mesh" cmp -s "$work/tetra/floor.wrl" "$work/tetra.expected"

# Subdivision: 4 vertices + 6 edge midpoints, 4 x 4 triangles.
check "one level of subdivision gives 10 vertices and 16 faces" \
  test "$("$tools/quendarl_off2plg" -s 1 -n tetra "$work/tetra.off" "$work/sub")" = "10 vertices, 16 faces"

for kind in triangles multi; do
  dir=$work/$kind
  "$tools/quendarl_generate" "$kind" 3000 "$dir"
  plg=$(cd "$dir" && ls ./*.plg)
  (cd "$dir" && "$converter" world.wld >out.wrl && "$tools/quendarl_floor" "$plg" >floor.wrl)
  check "the floor writes the converter's text for the generated $kind" \
    contains "$dir/out.wrl" "$dir/floor.wrl"
done
same_for_any_threads() { # DIR: the outputs of -j 1, 2 and 8 are one text
  local dir=$1 j
  (cd "$dir" && "$converter" -j 1 world.wld >j1.wrl 2>&1) || return 1
  for j in 2 8; do
    (cd "$dir" && "$converter" -j "$j" world.wld >"j$j.wrl" 2>&1) || return 1
    cmp -s "$dir/j1.wrl" "$dir/j$j.wrl" || return 1
  done
  rm -f "$dir"/j*.wrl
}
for kind in triangles objects statements segments siblings nested multi dosnames hundreds; do
  dir=$work/threads-$kind
  n=3000
  # Past 200,000 vertices, polygons, points and faces: every list and every
  # PLG line kind is handled on threads.
  [ "$kind" = triangles ] && n=420000
  "$tools/quendarl_generate" "$kind" "$n" "$dir"
  check "the generated $kind give one text with -j 1, 2 and 8" same_for_any_threads "$dir"
  rm -rf "$dir"
done
# The collection benchmark runs, and its two ways give the same bytes.
collection_runs() { bash "$(dirname "$0")/collection.sh" --worlds 20 --cores 0 "$converter" >/dev/null; }
check "the collection benchmark gives the same bytes in one call as world by world" collection_runs
exit $fail
