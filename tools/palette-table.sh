#!/usr/bin/env bash
# Prints the table of the built-in palette's sixteen hues for
# docs/formats.md, from what the converter writes: a world with one colour
# of each hue in a surface map is converted, and each diffuse colour of the
# map is one row.
#   tools/palette-table.sh [path/to/quendarl]     (default ./build/quendarl)
# The names are this script's; every number comes from the output. The
# docs.palette test checks that docs/formats.md holds exactly this table.
set -euo pipefail
quendarl=$(realpath "${1:-./build/quendarl}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# What each run of sixteen entries looks like at its brightest; hue 0's
# entries are no run of shades.
names=(
  "sixteen fixed colours" "red" "orange" "salmon" "peach" "pale yellow" "yellow"
  "spring green" "green" "aquamarine" "sky blue" "blue" "magenta" "deep pink"
  "dark grey (to half white)" "grey (to white)"
)

{
  echo "surfacemap hues 16"
  for h in $(seq 0 15); do
    printf 'surfacedef hue%d 0x1%X00\nsurface %d hue%d\n' "$h" "$h" "$h" "$h"
  done
  echo "object hues"
} >"$work/hues.wld"
printf 'hues 3 1\n0 0 0\n1 0 0\n0 1 0\n0x8000 3 0 1 2\n' >"$work/hues.plg"
(cd "$work" && "$quendarl" hues.wld) >"$work/hues.wrl"

echo "| hue | family | middle shade (entry) | red, green, blue (0 to 63) | written as |"
echo "|---|---|---|---|---|"
sed -n '/diffuseColor \[$/,/\]/p' "$work/hues.wrl" | grep -E '^[[:space:]]+[0-9]' | tr -d '\t,' |
  awk -v names="$(printf '%s\n' "${names[@]}")" '
    BEGIN { n = split(names, name, "\n") }
    {
      h = NR - 1
      printf "| %d | %s | %d | %d, %d, %d | `%s %s %s` |\n", h, name[NR], 16 * h + 7,
        $1 * 64, $2 * 64, $3 * 64, $1, $2, $3
    }
    END { if (NR != 16) { print "expected 16 colours, found " NR > "/dev/stderr"; exit 1 } }'
