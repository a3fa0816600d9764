#!/usr/bin/env bash
# Folders include downward only. Each product folder may include the
# folders listed for it here and nothing else of the project's; a writer
# folder (any folder not named here) stands on scene/, output/ and base/
# alone, so that no writer includes another.
#   layers.sh SOURCE_DIR
set -u
shopt -s nullglob
cd "$1" || exit 2
allowed() {
  case $1 in
    base) echo "base" ;;
    scene) echo "base scene" ;;
    readers) echo "base scene readers" ;;
    output) echo "base scene output" ;;
    driver) echo "*" ;;
    *) echo "base scene output $1" ;;
  esac
}
status=0
for dir in */; do
  dir=${dir%/}
  case $dir in bench|fuzz|tests|tools|examples|docs|build*) continue ;; esac
  sources=("$dir"/*.cpp "$dir"/*.h)
  [ ${#sources[@]} -gt 0 ] || continue
  may=$(allowed "$dir")
  [ "$may" = "*" ] && continue
  while IFS=: read -r file line include; do
    target=$(sed -n 's/.*#include "\([^/"]*\)\/.*/\1/p' <<<"$include")
    [ -n "$target" ] || continue
    case " $may " in *" $target "*) ;; *)
      echo "$file:$line: $dir/ includes $target/: $include"
      status=1 ;;
    esac
  done < <(grep -Hn '#include "' "${sources[@]}")
done
exit $status
