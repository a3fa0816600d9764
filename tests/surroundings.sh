#!/usr/bin/env bash
# Hostile surroundings of a run, rather than hostile input: small stack
# limits, -o names that stand for open files and devices, signals that the
# run was started with ignored, standard descriptors closed at start, no
# file descriptor left, a replaced file with setuid and setgid bits, and an
# address-space limit under which threads read a large mesh.
#   surroundings.sh PROGRAM
# QUENDARL_SANITIZED set: PROGRAM is the sanitizer build.
set -u
. "$(dirname "$0")/scratch.sh" "$1"

printf 'tri 3 1\n0 0 0\n1000 0 0\n0 1000 0\n0x8000 3 0 1 2\n' >tri.plg
printf 'object tri\nobjet tri\n' >small.wld # the second line is a warning with -w
"$program" small.wld >scene.wrl 2>/dev/null || failed "small.wld: exit status $?"

# -- Stack limits (ulimit -s, KiB): a million nested FIG blocks, a chain of a
# million segments, and includes 16 deep whose last world names a figure
# whose blocks read a PLG file, in both formats.
awk 'BEGIN { printf "figure deep\n" > "fig.wld";
             for (i = 0; i < 1000000; i++) printf "{" > "deep.fig";
             printf "plgfile = tri.plg;" > "deep.fig";
             print "segment s0" > "chain.wld";
             for (i = 1; i < 1000000; i++) printf "segment s%d=s%d\n", i, i - 1 > "chain.wld";
             print "object tri 1 1 1 0 0 0 0 0 0 x x s999999" > "chain.wld" }'
for ((i = 0; i < 16; i++)); do echo "include inc$((i + 1)).wld" >inc$i.wld; done
echo 'figure two' >inc16.wld
echo '{ plgfile = tri.plg; { plgfile = tri.plg; } }' >two.fig
for world in fig chain inc0; do
  for format in vrml glb; do
    "$program" --format $format $world.wld >expected.out 2>/dev/null
    for limit in 8192 1024 256; do
      # The sanitizer build's frames are several times larger.
      [ $world = inc0 ] && [ $limit = 256 ] && [ -n "${QUENDARL_SANITIZED:-}" ] && continue
      (ulimit -s $limit && exec "$program" --format $format $world.wld) >got.out 2>/dev/null
      status=$?
      [ $status = 0 ] || failed "$world.wld, $format, ulimit -s $limit: exit status $status"
      cmp -s expected.out got.out || failed "$world.wld, $format, ulimit -s $limit: another scene"
    done
  done
done
[ "$(wc -c <expected.out)" -gt 100 ] || failed "includes 16 deep: no scene"
for limit in 512 256 128 64; do
  version=$(ulimit -s $limit && exec "$program" --version)
  [ $? = 0 ] && [ -n "$version" ] || failed "--version under ulimit -s $limit"
done
rm -f deep.fig chain.wld expected.out got.out

# -- -o naming an open file or a device, directly or by links: written, never
# replaced. Standard output is a file here, as `>` makes it.
ln -s /dev/stdout to-stdout.wrl
ln -s /proc/self/fd/1 to-fd.wrl
ln -s to-stdout.wrl to-link.wrl
names=(to-stdout.wrl to-fd.wrl to-link.wrl /proc/self/fd/1 /dev/fd/1)
# Where that fails, root would replace /dev/stdout itself: tried by others only.
if [ "$(id -u)" != 0 ]; then
  ln -s /dev dev-folder
  names+=(dev-folder/stdout /dev/stdout)
fi
for name in "${names[@]}"; do
  echo 'an older scene' >redirected.wrl
  "$program" -o "$name" small.wld >redirected.wrl 2>err.txt
  status=$?
  [ $status = 0 ] || failed "-o $name: exit status $status ($(cat err.txt))"
  cmp -s scene.wrl redirected.wrl || failed "-o $name: the scene did not reach standard output"
done
for link in to-stdout.wrl to-fd.wrl to-link.wrl; do
  [ -L $link ] || failed "-o $link: the link was replaced"
done
[ -L /dev/stdout ] || failed "/dev/stdout was replaced"
# Any other link is replaced, and its target left alone.
echo 'the target' >target.wrl
ln -s target.wrl to-target.wrl
"$program" -o to-target.wrl small.wld || failed "-o to-target.wrl: exit status $?"
[ ! -L to-target.wrl ] && cmp -s scene.wrl to-target.wrl || failed "-o to-target.wrl: not replaced"
[ "$(cat target.wrl)" = 'the target' ] || failed "-o to-target.wrl: the target changed"

# -- Signals the run was started with ignored stay ignored (nohup, a
# script's background job); SIGXCPU, like SIGTERM, removes the temporary
# file. The world is a pipe held open, so the run waits inside the reading.
wait_for_temporary() {
  for ((i = 0; i < 600; i++)); do
    [ -n "$(find . -name '.kept.wrl.*')" ] && return 0
    sleep 0.1
  done
  return 1
}
mkfifo world.pipe
exec 3<>world.pipe
(trap '' HUP INT TERM && exec "$program" -o kept.wrl world.pipe) 2>err.txt 3>&- &
pid=$!
wait_for_temporary || failed "ignored signals: no temporary file while reading"
kill -HUP $pid
kill -INT $pid
kill -TERM $pid
sleep 0.5
kill -0 $pid 2>/dev/null || failed "ignored signals: the run ended"
echo 'object tri' >&3
exec 3>&-
wait $pid
status=$?
[ $status = 0 ] || failed "ignored signals: exit status $status, expected 0"
# The scene of small.wld but for the name in its header and the line with the warning.
cmp -s <(tail -n +4 scene.wrl) <(tail -n +4 kept.wrl) || failed "ignored signals: kept.wrl is not the scene"
echo 'an older scene' >kept.wrl
exec 3<>world.pipe
"$program" -o kept.wrl world.pipe 2>err.txt 3>&- &
pid=$!
wait_for_temporary || failed "SIGXCPU: no temporary file while reading"
kill -XCPU $pid
wait $pid 2>/dev/null
status=$?
exec 3>&-
[ $status = 152 ] || failed "SIGXCPU: exit status $status, expected 152 (SIGXCPU)"
[ "$(cat kept.wrl)" = 'an older scene' ] || failed "SIGXCPU: the existing file changed"
[ -z "$(find . -name '.kept.wrl.*')" ] || failed "SIGXCPU: the temporary file was left"
rm -f world.pipe kept.wrl core core.*

# -- Standard descriptors closed at start. A run with -o writes its file
# whole and nothing else into it; a scene bound for a closed standard output
# is a failed write; a standard output that was closed and not used is no
# failure.
"$program" -w -o closed.wrl small.wld >&- 2>&-
status=$?
[ $status = 0 ] || failed "-o with standard output and error closed: exit status $status"
cmp -s scene.wrl closed.wrl || failed "-o with standard output and error closed: another file"
"$program" -o closed.wrl small.wld >&-
status=$?
[ $status = 0 ] || failed "-o with standard output closed: exit status $status"
"$program" small.wld >&- 2>err.txt
status=$?
[ $status = 4 ] || failed "standard output closed: exit status $status, expected 4"
[ "$(cat err.txt)" = 'Could not write output: Bad file descriptor' ] ||
  failed "standard output closed: standard error '$(cat err.txt)'"
"$program" -w small.wld 2>&- >closed.wrl
status=$?
[ $status = 0 ] || failed "standard error closed: exit status $status"
cmp -s scene.wrl closed.wrl || failed "standard error closed: another scene"
"$program" small.wld <&- >closed.wrl
[ $? = 0 ] && cmp -s scene.wrl closed.wrl || failed "standard input closed: another run"

# -- No file descriptor left: its own warning, and nothing more is tried.
# Descriptors 0 to 2 and the world take the four there are.
(ulimit -n 4 && exec "$program" -w small.wld) >out.wrl 2>err.txt
status=$?
[ $status = 0 ] || failed "ulimit -n 4: exit status $status"
expected="small.wld:1: warning: cannot open 'tri': no file descriptor is left (Too many open files); nothing more is tried (tried 'tri.plg')"
[ "$(head -1 err.txt)" = "$expected" ] || failed "ulimit -n 4: warning '$(head -1 err.txt)'"
grep -qx 'quendarl: 2 warnings (1 unknown keyword, 1 out of descriptors)' err.txt ||
  failed "ulimit -n 4: summary '$(tail -1 err.txt)'"

# -- A replaced file keeps its permission bits, but not setuid and setgid.
echo 'an older scene' >mode.wrl
chmod 6755 mode.wrl
"$program" -o mode.wrl small.wld || failed "-o mode.wrl: exit status $?"
[ "$(stat -c %a mode.wrl)" = 755 ] || failed "-o mode.wrl: mode $(stat -c %a mode.wrl), expected 755"

# -- An address-space limit (ulimit -v, KiB) near what a mesh of 700,000
# triangles needs: -j 8 keeps what -j 1 keeps, whole or not at all, at
# every limit (the helper threads' stacks are small and given back, and a
# load on threads that runs short goes on on one thread). The sanitizer
# build reserves far more address space than any such limit.
if [ -z "${QUENDARL_SANITIZED:-}" ]; then
  awk 'BEGIN { c = 1000; r = 350; printf "grid %d %d\n", (c + 1) * (r + 1), 2 * c * r > "grid.plg";
    for (j = 0; j <= r; j++) for (i = 0; i <= c; i++)
      printf "%d %d %d\n", i * 10, (i * 7 + j * 13) % 64, j * 10 > "grid.plg";
    for (j = 0; j < r; j++) for (i = 0; i < c; i++) {
      a = j * (c + 1) + i;
      printf "0x%X 3 %d %d %d\n", 4096 + a % 200, a, a + 1, a + c + 2 > "grid.plg";
      printf "0x1A05 3 %d %d %d\n", a, a + c + 2, a + c + 1 > "grid.plg" } }'
  echo 'object grid' >grid.wld
  kept=0
  for limit in 20000 24000 28000 32000 36000 40000 44000 48000; do
    (ulimit -v $limit && exec "$program" -j 1 grid.wld) >one.wrl 2>/dev/null
    (ulimit -v $limit && exec "$program" -j 8 grid.wld) >eight.wrl 2>/dev/null
    cmp -s one.wrl eight.wrl || failed "ulimit -v $limit: -j 8 wrote another scene than -j 1"
    grep -q IndexedFaceSet one.wrl && kept=$((kept + 1))
  done
  # The limits reach from too little for the mesh to enough for it.
  [ $kept -gt 0 ] && [ $kept -lt 8 ] || failed "ulimit -v: the mesh was kept under $kept of 8 limits"
fi

[ $fail = 0 ] && echo "all surroundings cases passed"
exit $fail
