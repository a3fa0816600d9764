#!/usr/bin/env bash
# Packs a world (or FIG) file and the files that it names into one fuzz
# input, in the form that fuzzSupport.h describes, on standard output:
#   fuzz/pack.sh MAIN [FILE...]
# Each FILE is stored under its name as given, so run it from the folder
# that the world is converted in.
set -euo pipefail
cat -- "$1"
shift
for f in "$@"; do
  printf '\n--- %s\n' "$f"
  cat -- "$f"
done
