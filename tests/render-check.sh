#!/usr/bin/env bash
# Runs tests/gltf/renderCheck.mjs: three.js in headless Chromium against
# view3dscene, on worlds of its own.
#   render-check.sh PROGRAM
# Skipped (exit status 77) without node or a renderer, unless
# QUENDARL_REQUIRE_NODE is set, as CI sets it: then it fails.
set -u
dir=$(cd "$(dirname "$0")/gltf" && pwd)
if ! command -v node >/dev/null; then
  if [ -n "${QUENDARL_REQUIRE_NODE:-}" ]; then
    echo "node is not installed, and this check must run (apt-get install nodejs npm)"
    exit 1
  fi
  echo "SKIPPED: node is not installed"
  exit 77
fi
exec node "$dir/renderCheck.mjs" "$1"
