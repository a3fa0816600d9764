#!/usr/bin/env bash
# Every block of docs/formats.md marked <!-- fixture: PATH --> must be the
# text of that fixture, so the examples of the reference stay true.
set -u
root=$1
fail=0
count=0
while IFS= read -r path; do
  count=$((count + 1))
  expected=$(cat "$root/$path")
  actual=$(awk -v p="$path" '
    $0 == "<!-- fixture: " p " -->" { want = 1; next }
    want == 1 && /^```/ { want = 2; next }
    want == 2 && /^```$/ { exit }
    want == 2 { print }' "$root/docs/formats.md")
  if [ "$expected" != "$actual" ]; then
    echo "docs/formats.md: the example of $path differs from the fixture"
    diff <(echo "$expected") <(echo "$actual") | head -10
    fail=1
  fi
done < <(sed -n 's/^<!-- fixture: \(.*\) -->$/\1/p' "$root/docs/formats.md")
[ "$count" -gt 0 ] || { echo "no examples found"; exit 1; }
echo "$count examples checked"
exit $fail
