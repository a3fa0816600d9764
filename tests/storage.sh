#!/usr/bin/env bash
# Storage that runs out while a scene of many shapes is read and written, in
# every format: under a sweep of address-space limits (ulimit -v) each run
# ends with status 0 or 4, never by a signal (134 abort, 139 crash); -o
# leaves no temporary file; a run of status 0 writes a file that its check
# accepts (GLB and glTF the structural check, VRML and VRML97 Coin, X3D XML
# xmllint, and both X3D encodings end as a whole file ends: tovrmlx3d takes
# minutes over a file this large), and one of status 4 says "Could not write output: out of
# memory" and leaves no file.
#   storage.sh PROGRAM GENERATOR GLB_CHECK VRMLCHECK
# Skipped (status 77) under the sanitizers, whose shadow memory takes more
# address space than any limit here.
set -u
absolute() { case $1 in /*) echo "$1" ;; */*) echo "$PWD/$1" ;; *) echo "$1" ;; esac; }
program=$(absolute "$1") generate=$(absolute "$2") glbcheck=$(absolute "$3") vrmlcheck=$(absolute "$4")
if [ -n "${QUENDARL_SANITIZED:-}" ]; then
  echo "SKIPPED: address-space limits do not apply under the sanitizers"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$generate" objects 20000 "$work/in" >/dev/null || exit 1
fail=0
check() { # FORMAT FILE: the file's own check
  case $1 in
  glb) "$glbcheck" "$2" ;;
  gltf) "$glbcheck" "$2" "${2%.gltf}.bin" ;;
  vrml | vrml97) [ ! -x "$vrmlcheck" ] || "$vrmlcheck" "$2" >/dev/null ;;
  x3dv) [ "$(tail -n 1 "$2")" = "# End of file" ] || { echo "no end of file" && false; } ;;
  x3d)
    [ "$(tail -n 1 "$2")" = "</X3D>" ] || { echo "no end tag" && false; } || return 1
    ! command -v xmllint >/dev/null || xmllint --noout "$2"
    ;;
  esac
}
for format in vrml glb gltf vrml97 x3dv x3d; do
  zero=0 four=0
  for limit in 30000 40000 50000 60000 80000 120000; do
    out=$work/out/scene.$format
    rm -rf "$work/out" && mkdir "$work/out"
    (ulimit -v $limit && cd "$work/in" && exec "$program" -w --format $format -o "$out" world.wld) \
      >/dev/null 2>"$work/err"
    status=$?
    what="$format under ulimit -v $limit: status $status"
    left=$(find "$work/out" -name '.*' -type f)
    if [ -n "$left" ]; then
      echo "$what left a temporary file: $left"
      fail=1
    fi
    case $status in
    0)
      zero=$((zero + 1))
      if ! problem=$(check $format "$out" 2>&1); then
        echo "$what, but its check refuses the file: $problem" | head -5
        fail=1
      fi
      ;;
    4)
      four=$((four + 1))
      if ! grep -q -x 'Could not write output: out of memory' "$work/err"; then
        echo "$what without saying it ran out of memory:"
        sed 's/^/    /' "$work/err" | tail -3
        fail=1
      fi
      if [ -n "$(ls -A "$work/out")" ]; then
        echo "$what left files: $(ls -A "$work/out")"
        fail=1
      fi
      ;;
    *)
      echo "$what (a run must end with 0 or 4)"
      tail -3 "$work/err" | sed 's/^/    /'
      fail=1
      ;;
    esac
  done
  echo "$format: $zero runs written, $four out of memory"
done
exit $fail
