#!/usr/bin/env bash
# Render smoke test: the GLB of a world opens in view3dscene, headless as
# tools/preview.sh renders, and the picture shows more than the background.
#   render.sh PROGRAM WORLD
# Skipped (exit status 77) without view3dscene or xvfb-run.
set -u
program=$1
world=$2
root=$(cd "$(dirname "$0")/.." && pwd)
for tool in view3dscene xvfb-run; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIPPED: $tool is not installed (packages view3dscene, xvfb, xauth, libgl1-mesa-dri)"
    exit 77
  fi
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A BMP of 24-bit pixels: the colours can be counted without a decoder.
QUENDARL=$program PREVIEW_FORMAT=glb PREVIEW_SIZE=160x120 \
  "$root/tools/preview.sh" "$world" "$work/glb.bmp" || exit 1
colours=$(tail -c +55 "$work/glb.bmp" | od -An -v -t x1 -w3 | sort -u | wc -l)
echo "the GLB picture has $colours colours"
if [ "$colours" -lt 20 ]; then
  echo "FAIL: fewer than 20 colours: the scene did not show"
  exit 1
fi
