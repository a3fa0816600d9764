#!/usr/bin/env bash
# tools/preview.sh renders what it is given, from the camera it is asked for.
#   preview-check.sh PREVIEW SAMPLES_DIR
# The sample with two cameras (camera_1 in front of a triangle, camera_back
# behind it) taken by default must be the camera_1 picture, not the
# camera_back one, and not the picture of a scene with nothing in it.
set -u
preview=$1
samples=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export PREVIEW_SIZE=160x120
shoot() { bash "$preview" "$samples/$1" "$work/$2.png" ${3:+"$3"} || exit 1; }
shoot lights-cameras.wrl default
shoot lights-cameras.wrl front camera_1
shoot lights-cameras.wrl back camera_back
shoot frame-background.wrl empty
fail=0
cmp -s "$work/default.png" "$work/front.png" || { echo "the default picture is not camera_1's"; fail=1; }
cmp -s "$work/front.png" "$work/back.png" && { echo "camera_1 and camera_back give one picture"; fail=1; }
cmp -s "$work/front.png" "$work/empty.png" && { echo "the triangle is not in the picture"; fail=1; }
exit $fail
