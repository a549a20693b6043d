#!/usr/bin/env bash
# The reader process against hostile documents: builds the project (Release)
# in build-bench/ (or --build DIR), makes the documents, and checks that
#   - each of nested-states.pdf (4 KB, a million graphics states saved),
#     repeated-contents.pdf (108 KB, one content stream listed 18 000 times)
#     and long-attribute.docx (51 KB, one attribute of 50 MB) is passed by,
#     not holding the keyword, by `kopsou search` within the processor
#     budget (5 s) plus 1 s of wall time, the search process and the reader
#     together at most 600 MB at their peaks;
#   - the heartbeat stops a reader busy for minutes (repeated-paths.pdf,
#     5 s into it) within 100 ms of its first false;
#   - Ctrl-C 3 s into that document (SIGINT to the foreground process group,
#     as a terminal sends it) ends `kopsou search` within 100 ms;
#   - a storm of 20 copies of nested-states.pdf, and one of 20 hard links
#     of it, each take at most 0.3 x the time of 20 such documents read one
#     after the other (20 x the time of the one alone above).
#
#   bench/hostile.sh [--build DIR] [--work DIR]
# Exit status 0 when every check passed, 1 otherwise.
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
cmake --build "$build" -j2 --target kopsou kopsou_reader_bench kopsou_make_hostile_documents >/dev/null
kopsou="$build/app/kopsou"
docs="$work/hostile"
rm -rf "$docs"
"$build/bench/kopsou_make_hostile_documents" "$docs/files" | sed 's/^/   /'

failures=0
check() {  # NAME VALUE LIMIT: a PASS/FAIL line for VALUE <= LIMIT
  local verdict=PASS
  awk -v v="$2" -v l="$3" 'BEGIN { exit !(v <= l) }' || { verdict=FAIL; failures=$((failures + 1)); }
  printf '   %-58s %10s  (at most %s)  %s\n' "$1" "$2" "$3" "$verdict"
}

budget=5
echo "== hostile documents through kopsou search (processor budget $budget s)"
for name in nested-states.pdf repeated-contents.pdf long-attribute.docx; do
  mkdir -p "$docs/one-$name"
  cp "$docs/files/$name" "$docs/one-$name/"
  # Wall time of the whole command line.
  /usr/bin/time -f '%e' -o "$docs/time" "$kopsou" search --data-dir "$docs/data" --keyword Zephyrquondam \
    "$docs/one-$name" >"$docs/found" 2>/dev/null || true
  [[ -s "$docs/found" ]] && { echo "   $name: reported as holding the keyword"; failures=$((failures + 1)); }
  seconds=$(tail -n 1 "$docs/time")
  [[ $name == nested-states.pdf ]] && nestedSeconds=$seconds
  check "$name: seconds" "$seconds" $((budget + 1))
  # The peaks of the searching process and of its reader, added up.
  row=$("$build/bench/kopsou_reader_bench" --reader "$build/app/kopsou-reader" --cpu-seconds "$budget" \
    "$docs/files/$name" | tail -n 1)
  IFS=$'\t' read -r _ holds seconds _ readers signal searchPeak readerPeak <<<"$row"
  echo "   $name: through the reader alone $seconds s, holds $holds, readers $readers, last ended by signal $signal"
  check "$name: search + reader peak MB" \
    "$(awk -v a="$searchPeak" -v b="$readerPeak" 'BEGIN { printf "%.1f", (a + b) * 1.048576 }')" 600
done

echo "== stopping a busy reader"
row=$("$build/bench/kopsou_reader_bench" --reader "$build/app/kopsou-reader" --cpu-seconds 60 \
  --stop-after-ms 5000 "$docs/files/repeated-paths.pdf" | tail -n 1)
IFS=$'\t' read -r _ _ seconds latency _ <<<"$row"
echo "   repeated-paths.pdf: the heartbeat said stop 5 s in; DocumentHolds returned at $seconds s"
check "heartbeat stop latency ms" "$latency" 100

mkdir -p "$docs/one-paths"
cp "$docs/files/repeated-paths.pdf" "$docs/one-paths/"
# A process group of its own, as a shell's foreground job.
set -m
"$kopsou" search --data-dir "$docs/data" --keyword Zephyrquondam "$docs/one-paths" >/dev/null 2>&1 &
pid=$!
set +m
sleep 3
sent=$(date +%s.%N)
kill -INT -- "-$pid"
status=0
wait "$pid" || status=$?
ended=$(date +%s.%N)
echo "   kopsou search on repeated-paths.pdf: Ctrl-C 3 s in, exit status $status"
check "Ctrl-C latency ms" "$(awk -v a="$sent" -v b="$ended" 'BEGIN { printf "%.1f", (b - a) * 1000 }')" 100

echo "== a storm of hostile documents (default threads)"
mkdir -p "$docs/storm-copies" "$docs/storm-links"
for i in $(seq 1 20); do cp "$docs/files/nested-states.pdf" "$docs/storm-copies/copy-$i.pdf"; done
cp "$docs/files/nested-states.pdf" "$docs/storm-links/link-1.pdf"
for i in $(seq 2 20); do ln "$docs/storm-links/link-1.pdf" "$docs/storm-links/link-$i.pdf"; done
# Twenty such documents one after the other took twenty times one of them.
storm=$(awk -v s="$nestedSeconds" 'BEGIN { printf "%.1f", 0.3 * 20 * s }')
for kind in copies links; do
  /usr/bin/time -f '%e %U %S' -o "$docs/time" "$kopsou" search --data-dir "$docs/data" --keyword Zephyrquondam \
    "$docs/storm-$kind" >"$docs/found" 2>/dev/null || true
  [[ -s "$docs/found" ]] && { echo "   storm-$kind: reported as holding the keyword"; failures=$((failures + 1)); }
  read -r seconds user system < <(tail -n 1 "$docs/time")
  echo "   20 $kind of nested-states.pdf: $seconds s wall, $user s user, $system s system (processes and readers)"
  check "20 $kind of nested-states.pdf: seconds" "$seconds" "$storm"
done

[[ $failures -eq 0 ]] || { echo "== $failures check(s) failed"; exit 1; }
echo "== all checks passed"
