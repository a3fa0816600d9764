#!/usr/bin/env bash
# Converts a world and renders it to a PNG without a display.
#   tools/preview.sh WORLD OUT.png [VIEWPOINT]
# WORLD is a world file, converted by QUENDARL (default ./build/quendarl)
# in the world's folder, as its relative file names need; a .wrl file is
# rendered as it is, and so are .glb, .x3dv and .x3d files. PREVIEW_FORMAT
# (glb, vrml97, x3dv, x3d) converts the world to that format instead. The picture is taken from VIEWPOINT, a camera's DEF
# name (camera_top) or its index among the cameras in file order, by default
# 0: the first camera, which is the one named 1 when the world has one.
# Without a camera view3dscene frames the whole scene.
# PREVIEW_SIZE is the picture's size (default 640x480).
# Needs view3dscene, xvfb-run (packages xvfb, xauth) and libgl1-mesa-dri.
set -u
if [ $# -lt 2 ]; then
  echo "usage: tools/preview.sh WORLD OUT.png [VIEWPOINT]" >&2
  exit 2
fi
absolute() { case $1 in /*) echo "$1" ;; *) echo "$PWD/$1" ;; esac; }
world=$1
out=$(absolute "$2")
viewpoint=${3:-0}
size=${PREVIEW_SIZE:-640x480}
quendarl=$(absolute "${QUENDARL:-./build/quendarl}")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
format=${PREVIEW_FORMAT:-vrml}
case $world in *.glb) format=glb ;; *.x3dv) format=x3dv ;; *.x3d) format=x3d ;; esac
scene=$work/scene.wrl
case $format in glb | x3dv | x3d) scene=$work/scene.$format ;; esac
case $world in
*.wrl | *.glb | *.x3dv | *.x3d) cp "$world" "$scene" || exit 1 ;;
*)
  if [ ! -x "$quendarl" ]; then
    echo "preview: no converter at $quendarl (build it, or set QUENDARL)" >&2
    exit 1
  fi
  (cd "$(dirname "$world")" && "$quendarl" --format "$format" "$(basename "$world")") >"$scene" </dev/null || {
    echo "preview: converting $world failed" >&2
    exit 1
  }
  ;;
esac

# view3dscene keeps settings of its interactive use and a log under the
# user's configuration; a fresh one each run keeps pictures repeatable.
rm -f "$out"
XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache \
  timeout 300 xvfb-run -a -s "-screen 0 2048x2048x24" \
  view3dscene "$scene" --viewpoint "$viewpoint" --geometry "$size" --anti-alias 2 \
  --screenshot 0 "$out" </dev/null
status=$?
if [ $status -ne 0 ] || [ ! -s "$out" ]; then
  echo "preview: view3dscene did not write $out (exit status $status)" >&2
  exit 1
fi
