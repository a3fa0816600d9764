#!/usr/bin/env bash
# Installs what the tests need, builds the plain and the sanitizer
# configuration and runs the whole test suite in both.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)

packages=$(cat .ci/packages*.txt | grep -v '^#' | sort -u | tr '\n' ' ')
# The glTF checks (tests/gltf/) run the Khronos validator and three.js in
# Node. A machine that has Node.js from elsewhere (whose nodejs package
# carries npm and conflicts with Debian's npm) keeps it; otherwise Debian's
# nodejs and npm are installed.
if ! command -v npm >/dev/null; then
  packages="$packages nodejs npm"
fi
if [ "$(id -u)" = 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  # shellcheck disable=SC2086
  apt-get install -y --no-install-recommends $packages
elif command -v sudo >/dev/null; then
  sudo apt-get update
  # shellcheck disable=SC2086
  sudo apt-get install -y --no-install-recommends $packages
fi

run_suite() {
  local dir=$1; shift
  cmake -S "$root" -B "$dir" -DQUENDARL_WERROR=ON -DQUENDARL_TESTS=ON "$@"
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest --output-on-failure -j "$jobs")
}

echo "== formatting"
# shellcheck disable=SC2046
clang-format --dry-run --Werror $(git ls-files '*.cpp' '*.h')

echo "== plain build"
run_suite "$root/build-ci" -DCMAKE_BUILD_TYPE=RelWithDebInfo
echo "== AddressSanitizer and UndefinedBehaviorSanitizer build"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  run_suite "$root/build-ci-sanitize" -DCMAKE_BUILD_TYPE=Debug -DQUENDARL_SANITIZE=ON
if [ -x fuzz/regress.sh ]; then
  echo "== fuzz regression"
  fuzz/regress.sh "$root/build-ci-fuzz"
fi
echo "== clang build of the converter"
# The other compiler the README names: the converter and a program linked
# with its library build warning-free there too.
cmake -S "$root" -B "$root/build-ci-clang" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUENDARL_WERROR=ON -DQUENDARL_TESTS=OFF
cmake --build "$root/build-ci-clang" -j "$jobs" --target quendarl quendarl_scene_bench
"$root/build-ci-clang/quendarl" --version
