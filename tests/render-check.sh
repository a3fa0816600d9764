#!/usr/bin/env bash
# Runs tests/gltf/renderCheck.mjs: three.js in headless Chromium against
# view3dscene, on worlds of its own.
#   render-check.sh PROGRAM
# Skipped (exit status 77) without node or a renderer, unless
# QUENDARL_REQUIRE_NODE is set, as CI sets it: then it fails.
set -u
dir=$(cd "$(dirname "$0")/gltf" && pwd)
. "$(dirname "$0")/needTool.sh"
needTool node "apt-get install nodejs npm" "the render check"
exec node "$dir/renderCheck.mjs" "$1"
