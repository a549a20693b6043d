#!/usr/bin/env bash
# Stop latency: how soon Ctrl-C (command line) and 停止 (window, under
# xvfb-run) end a search while the searcher reads one long file that holds
# no hit, so that no report comes for the whole read. A file of SIZE_GIB GiB
# of real data (not sparse), warm in the page cache, after a file that is a
# hit; the stop comes DELAY_MS into the search. Target: at most 100 ms.
#
#   bench/stop_latency.sh [--work DIR] [--size-gib N] [--delay-ms N] [--runs N]
#
# Builds kopsou and kopsou_stop_bench (Release) in build-bench/.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
top=$(dirname "$here")
work="$here/work/stop"
size_gib=4
delay_ms=300
runs=5
while (($#)); do
  case "$1" in
    --work) work=$2; shift 2 ;;
    --size-gib) size_gib=$2; shift 2 ;;
    --delay-ms) delay_ms=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    *) sed -n '2,10s/^# \{0,1\}//p' "${BASH_SOURCE[0]}" >&2; exit 2 ;;
  esac
done

build="$top/build-bench"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" --target kopsou kopsou_stop_bench >/dev/null

tree="$work/tree"
mkdir -p "$tree/long"
printf 'Zephyrquondam\n' > "$tree/hit.txt"
big="$tree/long/big.txt"
if [ "$(stat -c %s "$big" 2>/dev/null || echo 0)" != $((size_gib << 30)) ]; then
  # Written bytes, so that no part of it is a hole the scan could skip.
  head -c $((size_gib << 30)) /dev/zero | tr '\0' 'x' > "$big"
fi
cat "$big" > /dev/null  # warm

echo "stop latency: ${size_gib} GiB read, stop ${delay_ms} ms in, median and largest of ${runs} runs (target 100 ms)"
python3 - "$build/app/kopsou" "$tree" "$delay_ms" "$runs" <<'PY'
import os, signal, subprocess, sys, tempfile, time
kopsou, tree, delay_ms, runs = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
latencies = []
with tempfile.TemporaryDirectory() as data:
    for run in range(runs):
        p = subprocess.Popen([kopsou, "search", "--data-dir", data, "--keyword", "Zephyrquondam", tree],
                             stdout=subprocess.DEVNULL)
        time.sleep(delay_ms / 1000)
        if p.poll() is not None:
            sys.exit("the search ended before its stop was due")
        sent = time.monotonic()
        p.send_signal(signal.SIGINT)
        status = p.wait()
        latencies.append((time.monotonic() - sent) * 1000)
        if status != 130:
            sys.exit(f"exit status {status}, 130 expected")
latencies.sort()
median, worst = latencies[len(latencies) // 2], latencies[-1]
print(f"command line Ctrl-C: {median:.1f} ms median, {worst:.1f} ms largest: {'PASS' if worst <= 100 else 'FAIL'}")
PY
read -r median worst < <(xvfb-run -a "$build/bench/kopsou_stop_bench" --keyword Zephyrquondam "$tree" '*.txt' \
  "$delay_ms" "$runs")
verdict=$(awk -v w="$worst" 'BEGIN { print (w <= 100 ? "PASS" : "FAIL") }')
echo "window 停止: ${median} ms median, ${worst} ms largest: $verdict"
