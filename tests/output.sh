#!/usr/bin/env bash
# Writes that fail: a full device and a file size limit on standard output
# and on -o, a pipe whose reader goes away, -o names that cannot be
# created, and a run ended by a signal while -o's temporary file is open.
#   output.sh PROGRAM
# Every failure to write must end with exit status 4 and the C library's
# reason, leave no temporary file, and keep an existing -o file as it was.
set -u
. "$(dirname "$0")/scratch.sh" "$1"

# A world whose scene is about 60 MB: 2,000 objects, each writing the 1,024
# colours of the current surface map. Larger than any pipe or stdio buffer.
printf 'tri 3 1\n0 0 0\n1000 0 0\n0 1000 0\n0x8000 3 0 1 2\n' >tri.plg
{
  echo "surfacemap big 1024"
  for ((i = 0; i < 2000; i++)); do echo "object tri"; done
} >big.wld
printf 'object tri\n' >small.wld
old='an older scene, to be kept'

# expect_failure NAME STATUS MESSAGE COMMAND...: the command's exit status
# and standard error; standard output must be empty.
expect_failure() {
  local name=$1 status=$2 message=$3
  shift 3
  timeout 120 "$@" >out.txt 2>err.txt </dev/null
  local got=$?
  [ "$got" = "$status" ] || failed "$name: exit status $got, expected $status"
  [ "$(cat err.txt)" = "$message" ] || failed "$name: standard error '$(cat err.txt)', expected '$message'"
  [ ! -s out.txt ] || failed "$name: wrote to standard output"
}

# no_temporary_files NAME: nothing but the fixtures and the kept file.
no_temporary_files() {
  local left
  left=$(find . -mindepth 1 -name '.*' | head -3)
  [ -z "$left" ] || failed "$1: temporary files left: $left"
}

# -- Standard output and -o on a full device
expect_failure "stdout /dev/full" 4 "Could not write output: No space left on device" \
  bash -c '"$1" small.wld >/dev/full' _ "$program"
expect_failure "-o /dev/full" 4 "Could not write output: No space left on device" \
  "$program" -o /dev/full small.wld
expect_failure "--help to /dev/full" 4 "Could not write output: No space left on device" \
  bash -c '"$1" --help >/dev/full' _ "$program"

# -- A file size limit (1 KiB blocks): the write fails past the first 64 KiB
echo "$old" >kept.wrl
expect_failure "-o under a size limit" 4 "Could not write output: File too large" \
  bash -c 'ulimit -f 64; "$1" -o kept.wrl big.wld' _ "$program"
[ "$(cat kept.wrl)" = "$old" ] || failed "-o under a size limit: the existing file changed"
no_temporary_files "-o under a size limit"
expect_failure "stdout under a size limit" 4 "Could not write output: File too large" \
  bash -c 'ulimit -f 64; "$1" big.wld >limited.wrl' _ "$program"
rm -f limited.wrl

# -- A reader that goes away: no message, no hang, exit status 4
for variant in stdout -o; do
  if [ $variant = stdout ]; then args=(big.wld); else args=(-o /dev/stdout big.wld); fi
  timeout 120 "$program" "${args[@]}" 2>err.txt </dev/null | head -1 >first.txt
  statuses=("${PIPESTATUS[@]}")
  first=$(cat first.txt)
  [ "$first" = "#VRML V1.0 ascii" ] || failed "pipe ($variant): first line '$first'"
  [ "${statuses[0]}" = 4 ] || failed "pipe ($variant): exit status ${statuses[0]}, expected 4"
  [ ! -s err.txt ] || failed "pipe ($variant): standard error '$(cat err.txt)'"
done

# -- Names that cannot be created; the world is opened first
mkdir folder
expect_failure "-o a folder" 4 "Could not create 'folder': Is a directory" "$program" -o folder small.wld
expect_failure "-o a name ending in /" 4 "Could not create 'new/': Is a directory" "$program" -o new/ small.wld
expect_failure "-o inside a file" 4 "Could not create 'small.wld/scene.wrl': Not a directory" \
  "$program" -o small.wld/scene.wrl small.wld
expect_failure "-o no folder, no world" 2 "Could not open 'none.wld'" \
  "$program" -o missing/scene.wrl none.wld
if [ "$(id -u)" != 0 ]; then
  # Permissions bind everyone but root.
  mkdir locked && chmod 555 locked
  expect_failure "-o in a read-only folder" 4 "Could not create 'locked/scene.wrl': Permission denied" \
    "$program" -o locked/scene.wrl small.wld
  echo "$old" >readonly.wrl && chmod 444 readonly.wrl
  expect_failure "-o a read-only file" 4 "Could not create 'readonly.wrl': Permission denied" \
    "$program" -o readonly.wrl small.wld
  [ "$(cat readonly.wrl)" = "$old" ] || failed "-o a read-only file: the file changed"
fi
no_temporary_files "names that cannot be created"

# -- A new file gets the mode of a new file; a replaced file keeps its own
(umask 027 && "$program" -o new.wrl small.wld) || failed "-o new.wrl: exit status $?"
[ "$(stat -c %a new.wrl)" = 640 ] || failed "-o new.wrl: mode $(stat -c %a new.wrl), expected 640"
chmod 604 new.wrl
"$program" -o new.wrl small.wld || failed "-o new.wrl again: exit status $?"
[ "$(stat -c %a new.wrl)" = 604 ] || failed "-o new.wrl again: mode $(stat -c %a new.wrl), expected 604"
"$program" small.wld | cmp -s - new.wrl || failed "-o new.wrl: not the scene of standard output"

# -- A signal while the world is read removes the temporary file. The world
# is a pipe held open and empty, so the run waits inside the reading.
echo "$old" >kept.wrl
mkfifo world.pipe
exec 3<>world.pipe
"$program" -o kept.wrl world.pipe 2>err.txt &
pid=$!
for ((i = 0; i < 600; i++)); do
  [ -n "$(find . -name '.kept.wrl.*')" ] && break
  sleep 0.1
done
[ -n "$(find . -name '.kept.wrl.*')" ] || failed "signal: no temporary file while reading"
kill -TERM $pid
wait $pid
status=$?
exec 3>&-
[ $status = 143 ] || failed "signal: exit status $status, expected 143 (SIGTERM)"
[ "$(cat kept.wrl)" = "$old" ] || failed "signal: the existing file changed"
no_temporary_files "signal"

[ $fail = 0 ] && echo "all output failure cases passed"
exit $fail
