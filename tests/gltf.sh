#!/usr/bin/env bash
# Checks the GLB output of worlds with the Khronos validator and three.js.
#   gltf.sh setup              installs the pinned packages (npm ci) when missing
#   gltf.sh PROGRAM CASE...    runs tests/gltf/check.mjs on golden cases or worlds
#   gltf.sh vrml97 PROGRAM CASE...  runs tests/gltf/vrml97.mjs (three.js's VRMLLoader)
# Without node the checks are skipped (exit status 77), unless
# QUENDARL_REQUIRE_NODE is set, as CI sets it: then they fail.
set -u
dir=$(cd "$(dirname "$0")/gltf" && pwd)
. "$(dirname "$0")/needTool.sh"
needTool node "apt-get install nodejs npm" "the glTF checks"
if [ "$1" = setup ]; then
  if [ -f "$dir/node_modules/gltf-validator/package.json" ] && [ -f "$dir/node_modules/three/package.json" ] &&
    [ -f "$dir/node_modules/gltfpack/package.json" ] && [ -f "$dir/node_modules/x_ite/package.json" ]; then
    exit 0
  fi
  if ! command -v npm >/dev/null; then
    echo "npm is not installed: it installs the pinned validator and three.js (apt-get install npm)"
    exit 1
  fi
  cd "$dir" && exec npm ci --no-audit --no-fund
fi
if [ "$1" = vrml97 ]; then
  shift
  exec node "$dir/vrml97.mjs" "$@"
fi
exec node "$dir/check.mjs" "$@"
