# Sourced by the checks that run the converter in a scratch folder:
#   . scratch.sh PROGRAM
# sets program to PROGRAM's absolute name, makes the folder work (removed
# at exit) and goes there; failed MESSAGE says a failure and sets fail.
program=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 2
fail=0
failed() {
  echo "FAILED: $*"
  fail=1
}
