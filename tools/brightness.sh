#!/usr/bin/env bash
# Measures how bright lit faces come out of the two outputs: the VRML in
# view3dscene and the GLB in three.js, in headless Chromium. Prints a table
# per measuring world: face colour, the colours read at its middle, and the
# difference (tests/gltf/brightness.mjs says how).
#   tools/brightness.sh [PICTURES]
# PICTURES, when given, is a folder that keeps every picture. The converter
# is QUENDARL (default ./build/quendarl). Needs node and npm (the pinned
# three.js of tests/gltf), view3dscene, xvfb-run and chromium (or CHROMIUM).
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
quendarl=${QUENDARL:-./build/quendarl}
case $quendarl in /*) ;; *) quendarl=$PWD/$quendarl ;; esac
if [ ! -f "$root/tests/gltf/node_modules/three/package.json" ]; then
  (cd "$root/tests/gltf" && npm ci --no-audit --no-fund) || exit 1
fi
exec node "$root/tests/gltf/brightness.mjs" "$quendarl" "$@"
