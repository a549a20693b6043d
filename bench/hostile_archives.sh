#!/usr/bin/env bash
# The members of archives against hostile archives: builds the project
# (Release) in build-bench/ (or --build DIR), makes the archives
# (kopsou_make_hostile_archives) and runs `kopsou search --type '*.txt'
# --keyword Zephyrquondamvault` on a folder holding only one of them:
#   - a zip bomb, flat (4 GiB of zeros in one member) and nested (8 zips of
#     8 zips of 64 MiB of zeros),
#   - a zip whose 1 000 central directory entries all name the same 64 MiB,
#   - a zip of 1 000 000 entries,
#   - zips nested 10 deep,
#   - a tar whose one member declares 100 GB (stored as holes).
# Each has to end within the reader's budget (5 s of processor time) plus
# 1 s of wall time (the median of three runs), and its peak memory (the largest of the search process
# and its reader, /usr/bin/time's maximum resident set) within the reader's
# 512 MiB. The script prints each case's wall time, peak, what was found and
# what kopsou said on standard error, and PASS or FAIL.
#
#   bench/hostile_archives.sh [--build DIR] [--work DIR]
# Exit status 0 when every case passed, 1 otherwise.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
top=$(dirname "$here")
build="$top/build-bench"
work="$here/work"
while (($#)); do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    *) sed -n '18s/^# //p' "${BASH_SOURCE[0]}" >&2; exit 2 ;;
  esac
done
mkdir -p "$work"
work=$(cd "$work" && pwd)
[[ -x /usr/bin/time ]] || { apt-get update -qq; DEBIAN_FRONTEND=noninteractive apt-get install -y -qq time >/dev/null; }

echo "== building in $build"
if [[ ! -f "$build/CMakeCache.txt" ]]; then
  cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" -j2 --target kopsou kopsou_make_hostile_archives >/dev/null
kopsou="$build/app/kopsou"
files="$work/hostile-archives"
rm -rf "$files"
echo "== making the archives"
"$build/bench/kopsou_make_hostile_archives" "$files" | sed 's/^/   /'

budget=5
memory_mib=512
failures=0
echo "== each through kopsou search (at most $((budget + 1)) s and $memory_mib MiB)"
printf '   %-12s %8s %10s %6s  %-6s %s\n' case seconds "peak MiB" found result "standard error"
sync
for name in flat-bomb nested-bomb overlapping million deep huge-tar; do
  # Three runs: the median wall time, the largest peak.
  times=() status=0 kib=0
  for run in 1 2 3; do
    /usr/bin/time -f '%e %M' -o "$files/time" "$kopsou" search --data-dir "$files/data" --type '*.txt' \
      --keyword Zephyrquondamvault "$files/$name" >"$files/$name.out" 2>"$files/$name.err" || status=$?
    read -r seconds peak < <(tail -n 1 "$files/time")
    times+=("$seconds")
    ((peak > kib)) && kib=$peak
  done
  seconds=$(printf '%s\n' "${times[@]}" | sort -g | sed -n 2p)
  mib=$(awk -v k="$kib" 'BEGIN { printf "%.1f", k / 1024 }')
  verdict=PASS
  awk -v s="$seconds" -v m="$mib" -v b="$budget" -v l="$memory_mib" 'BEGIN { exit !(s <= b + 1 && m <= l) }' \
    || verdict=FAIL
  ((status <= 1)) || verdict="FAIL(status $status)"
  [[ $verdict == PASS ]] || failures=$((failures + 1))
  said=$(sed "s|$files/||" "$files/$name.err" | tr '\n' ' ')
  printf '   %-12s %8s %10s %6s  %-6s %s\n' "$name" "$seconds" "$mib" "$(wc -l <"$files/$name.out")" "$verdict" "$said"
  echo "   $name: wall times ${times[*]}" >>"$files/times.txt"
done
rm -f "$files/huge-tar/huge.tar"
((failures == 0))
