#!/usr/bin/env bash
# Benchmarks of kopsou against peer tools on corpora made here: builds the
# project (Release) in build-bench/, makes the corpora that are missing, runs
# the chosen benchmarks warm and prints a table of times, ratios and targets.
#
#   bench/run.sh [--work DIR] [--build DIR] [--runs N] [--scale F] [BENCHMARK...]
#
# Benchmarks: names content-ascii content-chinese lines long-lines matching preview preview-window
# window million memory quick sparse documents-pdf documents-index
# documents-none peers cold exclude archives archives-none (all when none is named). names, content-* and
# memory run kopsou with --threads 1 against peers on one thread; peers runs
# kopsou's default threads (chosen by the work) against the peers' defaults,
# warm; cold does that with the page cache dropped before
# every run (as root; skipped with a message where the system refuses), and
# times the window's full search of the names corpus the same way. --work:
# where corpora and results go (bench/work by default). --build: a build folder to use as it is configured
# (default build-bench/, Release). --runs: timed runs per command after one untimed warm-up (5;
# the window benchmark takes 3 rounds of them, quick at least 15 runs).
# --scale: shrinks the corpora for a trial of the script; the targets hold
# only at scale 1. Exit status 0 when every benchmark passed, 1 otherwise.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
top=$(dirname "$here")
build="$top/build-bench"
work="$here/work"
runs=5
scale=1
all_benchmarks=(names content-ascii content-chinese lines long-lines matching preview preview-window window million
                memory quick sparse documents-pdf documents-index documents-none peers cold exclude archives
                archives-none)
benchmarks=()
own_build=

usage() { sed -n '6,14s/^# \{0,1\}//p' "${BASH_SOURCE[0]}"; }

while (($#)); do
  case "$1" in
    --work) work=$2; shift 2 ;;
    --build) build=$(cd "$2" && pwd); own_build=1; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --scale) scale=$2; shift 2 ;;
    -h|--help) usage; exit 0 ;;
    -*) echo "run.sh: unknown option $1" >&2; usage >&2; exit 2 ;;
    *)
      if [[ " ${all_benchmarks[*]} " != *" $1 "* ]]; then
        echo "run.sh: unknown benchmark $1 (known: ${all_benchmarks[*]})" >&2
        exit 2
      fi
      benchmarks+=("$1"); shift ;;
  esac
done
((${#benchmarks[@]})) || benchmarks=("${all_benchmarks[@]}")
mkdir -p "$work"
work=$(cd "$work" && pwd)
results="$work/results"
rm -rf "$results"
mkdir -p "$results"
table="$results/table.tsv"
: >"$table"

selected() { [[ " ${benchmarks[*]} " == *" $1 "* ]]; }

# --- tools ------------------------------------------------------------------
missing=()
command -v hyperfine >/dev/null || missing+=(hyperfine)
{ selected names || selected peers || selected cold; } && ! command -v fdfind >/dev/null && missing+=(fd-find)
{ selected content-ascii || selected lines || selected matching || selected peers || selected cold; } && ! command -v rg >/dev/null && missing+=(ripgrep)
{ selected window || selected million || selected cold; } && ! command -v xvfb-run >/dev/null && missing+=(xvfb xauth)
selected memory && ! [[ -x /usr/bin/time ]] && missing+=(time)
selected documents-pdf && ! command -v pdfgrep >/dev/null && missing+=(pdfgrep)
selected documents-index && ! command -v recollindex >/dev/null && missing+=(recollcmd)
# The indexer's filters: PDF text and Python's XML library.
selected documents-index && ! command -v pdftotext >/dev/null && missing+=(poppler-utils)
selected documents-index && ! /usr/bin/python3 -c 'import lxml' 2>/dev/null && missing+=(python3-lxml)
selected archives && ! command -v ugrep >/dev/null && missing+=(ugrep)
if ((${#missing[@]})); then
  echo "== installing ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
fi

# --- build ------------------------------------------------------------------
if [[ -n $own_build ]]; then echo "== building in $build (as configured)"; else echo "== building in $build (Release)"; fi
generator=()
if [[ ! -f "$build/CMakeCache.txt" ]] && command -v ninja >/dev/null; then generator=(-G Ninja); fi
build_type=(-DCMAKE_BUILD_TYPE=Release)
[[ -n $own_build && -f "$build/CMakeCache.txt" ]] && build_type=()
cmake -S "$top" -B "$build" "${generator[@]}" "${build_type[@]}" >"$results/configure.log" \
  || { cat "$results/configure.log" >&2; exit 1; }
targets=(kopsou kopsou_make_corpus)
{ selected window || selected million || selected cold; } && targets+=(kopsou_window_bench)
selected preview-window && targets+=(kopsou_preview_bench)
{ selected documents-pdf || selected documents-index; } && targets+=(kopsou_make_documents)
selected archives && targets+=(kopsou_make_archives)
selected preview && targets+=(kopsou_hits_bench)
cmake --build "$build" -j2 --target "${targets[@]}" >"$results/build.log" \
  || { tail -n 40 "$results/build.log" >&2; exit 1; }
kopsou="$build/app/kopsou"
make_corpus="$build/bench/kopsou_make_corpus"
window_bench="$build/bench/kopsou_window_bench"
preview_bench="$build/bench/kopsou_preview_bench"
make_documents="$build/bench/kopsou_make_documents"
make_archives="$build/bench/kopsou_make_archives"
hits_bench="$build/bench/kopsou_hits_bench"

# --- helpers ----------------------------------------------------------------
corpus() {  # KIND: makes $work/KIND unless its stamp says it is there
  local log="$results/corpus-$1.log"
  "$make_corpus" --scale "$scale" "$1" "$work/$1" >"$log" 2>&1 || { cat "$log" >&2; return 1; }
  sed -n 's/^\(.*: \)/   \1/p' "$log"
}

info() {  # KIND KEY: a fact from the corpus's info file
  sed -n "s/^$2=//p" "$work/$1/info"
}

quote() {  # the arguments as one command line for hyperfine --shell=none
  local out="" arg
  for arg in "$@"; do out+="'${arg//\'/\'\\\'\'}' "; done
  printf '%s' "${out% }"
}

median() {  # NAME COMMAND...: median seconds of the command, warm
  local json="$results/$1.json"
  shift
  hyperfine --shell=none --warmup 1 --runs "${timed_runs:-$runs}" ${ignore_status:+--ignore-failure} \
    ${output_pipe:+--output=pipe} \
    --style none --export-json "$json" \
    -- "$(quote "$@")" >"$results/hyperfine.log" 2>&1 \
    || { cat "$results/hyperfine.log" >&2; return 1; }
  json_median "$json"
}

json_median() {  # JSON: the first median of a hyperfine export, in seconds
  sed -n 's/^ *"median": *\([0-9.eE+-]*\),*$/\1/p' "$1" | head -n 1 | awk '{ printf "%.4f\n", $1 }'
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
at_most() { awk -v r="$1" -v t="$2" 'BEGIN { exit !(r <= t) }'; }
at_least() { awk -v r="$1" -v t="$2" 'BEGIN { exit !(r >= t) }'; }
verdict() { if "$@"; then echo PASS; else echo FAIL; fi; }

row() {  # BENCHMARK KOPSOU PEER RATIO TARGET VERDICT
  printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$@" >>"$table"
}

note() { printf '   %s\n' "$*" | tee -a "$results/notes.txt"; }

# The row NAME of kopsou's command against a peer's, each an array named
# here: their median times (labelled NAME-kopsou and NAME-PEER), the ratio
# and its verdict against "<= LIMIT"; FAIL(found), with MESSAGE as a note,
# unless FOUND (a found_report) is all EXPECTED planted files and none else.
timed_row() {  # NAME KOP-ARRAY PEER-ARRAY PEER LIMIT FOUND EXPECTED MESSAGE
  local name=$1 peer_name=$4 limit=$5 found=$6 expected=$7 message=$8
  local -n kop_command=$2 peer_command=$3
  local tk tp r v
  tk=$(median "$name-kopsou" "${kop_command[@]}")
  tp=$(median "$name-$peer_name" "${peer_command[@]}")
  r=$(ratio "$tk" "$tp")
  v=$(verdict at_most "$r" "$limit")
  if [[ "$found" != "$expected/$expected "*", 0 unplanted" ]]; then
    v="FAIL(found)"
    note "$name: $message"
  fi
  row "$name" "$tk" "$tp" "$r" "<= $limit" "$v"
}

kopsou_search() {  # DATA-NAME ARGS...: the command line of a kopsou search
  printf '%s\0' "$kopsou" search --data-dir "$work/data/$1" "${@:2}"
}

lines() { wc -l <"$1" | tr -d ' '; }

# Found/expected of one tool's file list against a planted list, by the
# encoding of the file planted in:
# "12/12 (UTF-8 3/3, GBK 2/2, UTF-16LE 4/4 of them with BOM 2/2, Latin-1 3/3), 0 unplanted".
found_report() {  # FOUND-LIST PLANTED-TSV ROOT
  awk -F '\t' -v root="$3/" '
    FILENAME == ARGV[1] { if (index($0, root) == 1) $0 = substr($0, length(root) + 1); found[$0] = 1; nfound++; next }
    {
      kind = $1 ~ /^utf16le/ ? "utf16le" : $1
      n++; nk[kind]++; nb += $1 == "utf16le-bom"
      if ($3 in found) { f++; fk[kind]++; fb += $1 == "utf16le-bom"; hit++ }
    }
    END {
      printf "%d/%d (UTF-8 %d/%d, GBK %d/%d, UTF-16LE %d/%d of them with BOM %d/%d, Latin-1 %d/%d), %d unplanted\n",
        f, n, fk["utf8"], nk["utf8"], fk["gbk"], nk["gbk"], fk["utf16le"], nk["utf16le"], fb, nb,
        fk["latin1"], nk["latin1"], nfound - hit
    }' "$1" "$2"
}

# --- benchmarks -------------------------------------------------------------
bench_names() {
  corpus names
  local root="$work/names/tree" expected
  expected=$(info names txt_files)
  local -a kop peer
  mapfile -d '' kop < <(kopsou_search names --threads 1 --type '*.txt' "$root")
  peer=(fdfind -u -j1 -e txt . "$root")
  "${kop[@]}" >"$results/names-kopsou.out"
  "${peer[@]}" >"$results/names-fd.out"
  note "names: files found: kopsou $(lines "$results/names-kopsou.out"), fd $(lines "$results/names-fd.out"), .txt files in the corpus $expected"
  local tk tp r
  tk=$(median names-kopsou "${kop[@]}")
  tp=$(median names-fd "${peer[@]}")
  r=$(ratio "$tk" "$tp")
  row names "$tk" "$tp" "$r" "<= 0.80" "$(verdict at_most "$r" 0.80)"
}

# content-ascii and content-chinese: KIND KEYWORD-KEY TARGET PEER-NAME PEER...
content_benchmark() {
  local name=$1 key=$2 target=$3 peer_name=$4
  shift 4
  corpus content
  local root="$work/content/tree" keyword planted="$work/content/planted-${key}.tsv"
  keyword=$(info content "${key}_keyword")
  local -a kop peer
  mapfile -d '' kop < <(kopsou_search content --threads "${kopsou_threads:-1}" --type '*.txt' --keyword "$keyword" "$root")
  peer=("$@" "$keyword" "$root")
  "${kop[@]}" >"$results/$name-kopsou.out" || true
  "${peer[@]}" >"$results/$name-$peer_name.out" || true
  local kop_found peer_found
  kop_found=$(found_report "$results/$name-kopsou.out" "$planted" "$root")
  peer_found=$(found_report "$results/$name-$peer_name.out" "$planted" "$root")
  note "$name: keyword '$keyword', $(info content txt_bytes) bytes in $(info content txt_files) .txt files"
  note "$name: found/expected: kopsou $kop_found"
  note "$name: found/expected: $peer_name $peer_found"
  timed_row "$name" kop peer "$peer_name" "$target" "$kop_found" "$(wc -l <"$planted" | tr -d ' ')" \
    "kopsou did not find exactly the planted files"
}

bench_content_ascii() {
  content_benchmark content-ascii ascii 0.80 rg rg -l -i -F -uuu -j1 --iglob '*.txt'
}

bench_content_chinese() {
  content_benchmark content-chinese chinese 1.15 grep env LC_ALL=C grep -rlaF --include='*.txt'
}

# --lines on the content corpus: every planted file's hit printed with the
# keyword in its text, decoded to UTF-8 whatever the file's encoding, for the
# ASCII and the Chinese keyword; against ripgrep printing its lines (one form
# only), both with their default threads (kopsou's chosen by the work, as in
# peers).
lines_benchmark() {  # NAME KEYWORD-KEY
  local name=$1 key=$2
  corpus content
  local root="$work/content/tree" keyword planted="$work/content/planted-${key}.tsv"
  keyword=$(info content "${key}_keyword")
  local -a kop peer
  mapfile -d '' kop < <(kopsou_search content --threads auto --lines --type '*.txt' --keyword "$keyword" "$root")
  peer=(rg -n -i -F -uuu --iglob '*.txt' "$keyword" "$root")
  "${kop[@]}" >"$results/$name-kopsou.out" || true
  "${peer[@]}" >"$results/$name-rg.out" || true
  # The files with a line record whose text holds the keyword (letters in
  # either case): the path runs to the first ":" after the root.
  LC_ALL=C awk -v root="$root/" -v kw="$keyword" '
    index($0, root) == 1 {
      rest = substr($0, length(root) + 1)
      colon = index(rest, ":")
      if (colon == 0) next
      text = substr(rest, colon + 1)
      text = substr(text, index(text, ":") + 1)
      if (index(tolower(text), tolower(kw))) print root substr(rest, 1, colon - 1)
    }' "$results/$name-kopsou.out" | sort -u >"$results/$name-kopsou-hits.out"
  local found expected
  found=$(found_report "$results/$name-kopsou-hits.out" "$planted" "$root")
  expected=$(wc -l <"$planted" | tr -d ' ')
  note "$name: keyword '$keyword'; $(grep -c ":" "$results/$name-kopsou.out" || true) records of kopsou, $(lines "$results/$name-rg.out") lines of rg"
  note "$name: planted files with a hit record holding the keyword: $found"
  timed_row "$name" kop peer rg 1.50 "$found" "$expected" "not every planted hit was printed with its keyword"
}

bench_lines() {
  lines_benchmark lines-ascii ascii
  lines_benchmark lines-chinese chinese
}

# The keyword rules on the content corpus. A regular expression that begins
# with a literal (the ASCII keyword's first 13 letters, then \w+), letter case
# ignored, with kopsou's default threads against ripgrep's with its own
# (which takes letter case as it is); kopsou finds every planted file in
# every encoding. Whole word and letter case against the plain search, one
# thread each, the three taking turns for three rounds (the median of the
# round medians counts): a rule costs nothing where the keyword is not.
bench_matching() {
  corpus content
  local root="$work/content/tree" keyword planted="$work/content/planted-ascii.tsv"
  keyword=$(info content ascii_keyword)
  local pattern="${keyword:0:13}\\w+"
  local -a regex peer plain word case
  mapfile -d '' regex < <(kopsou_search content --threads auto --regex --type '*.txt' --keyword "$pattern" "$root")
  peer=(rg -l -uuu --iglob '*.txt' "$pattern" "$root")
  mapfile -d '' plain < <(kopsou_search content --threads 1 --type '*.txt' --keyword "$keyword" "$root")
  mapfile -d '' word < <(kopsou_search content --threads 1 --word --type '*.txt' --keyword "$keyword" "$root")
  mapfile -d '' case < <(kopsou_search content --threads 1 --case --type '*.txt' --keyword "$keyword" "$root")
  "${regex[@]}" >"$results/matching-regex-kopsou.out" || true
  "${peer[@]}" >"$results/matching-regex-rg.out" || true
  local found expected
  found=$(found_report "$results/matching-regex-kopsou.out" "$planted" "$root")
  expected=$(wc -l <"$planted" | tr -d ' ')
  note "matching-regex: pattern '$pattern'; found/expected: kopsou $found"
  note "matching-regex: found/expected: rg $(found_report "$results/matching-regex-rg.out" "$planted" "$root")"
  timed_row matching-regex regex peer rg 2.00 "$found" "$expected" "kopsou did not find exactly the planted files"
  "${plain[@]}" >"$results/matching-plain.out" || true
  "${word[@]}" >"$results/matching-word.out" || true
  "${case[@]}" >"$results/matching-case.out" || true
  note "matching: files found: plain $(lines "$results/matching-plain.out"), --word $(lines "$results/matching-word.out"), --case $(lines "$results/matching-case.out")"
  local -a tplain=() tword=() tcase=()
  local round
  # Status 1 (nothing found: the keyword is planted inside words) is an
  # outcome of these searches, not a failure.
  local ignore_status=1
  for round in 1 2 3; do
    tplain+=("$(median "matching-plain-$round" "${plain[@]}")")
    tword+=("$(median "matching-word-$round" "${word[@]}")")
    tcase+=("$(median "matching-case-$round" "${case[@]}")")
  done
  local mplain mword mcase
  mplain=$(median_of "${tplain[@]}")
  mword=$(median_of "${tword[@]}")
  mcase=$(median_of "${tcase[@]}")
  r=$(ratio "$mword" "$mplain")
  row matching-word "$mword" "$mplain" "$r" "<= 1.10" "$(verdict at_most "$r" 1.10)"
  r=$(ratio "$mcase" "$mplain")
  row matching-case "$mcase" "$mplain" "$r" "<= 1.10" "$(verdict at_most "$r" 1.10)"
}

# The hit finder as a viewer uses it: the first hit with three lines around
# it, at the start, the middle and the end of a 4 GiB sparse file, each in a
# fresh process; its peak memory. The end comes after a scan of the whole
# file: at most the time of the search's own test of that file.
bench_preview() {
  mkdir -p "$work/preview"
  local out place ms peak
  out=$("$hits_bench" --runs "$short_runs" "$work/preview") || return 1
  note "preview: a 4 GiB file, $(du -k "$work/preview/preview.txt" | cut -f 1) KiB of it on disk"
  local -a search
  mapfile -d '' search < <(kopsou_search preview --threads 1 --type '*.txt' --keyword Endquondamvault "$work/preview")
  local timed_runs=$short_runs ts
  ts=$(median preview-search "${search[@]}")
  while read -r place ms peak _; do
    note "preview-$place: first hit in $ms ms, peak $peak KiB"
    local seconds
    seconds=$(awk -v m="$ms" 'BEGIN { printf "%.4f", m / 1000 }')
    if [[ $place == end ]]; then
      row "preview-$place" "$seconds" "$ts" "$(ratio "$seconds" "$ts")" "<= peer+0.1" \
        "$(verdict at_most "$seconds" "$(awk -v t="$ts" 'BEGIN { print t + 0.1 }')")"
    else
      row "preview-$place" "$seconds" - - "<= 0.10" "$(verdict at_most "$seconds" 0.10)"
    fi
    row "preview-$place-mem" "$((peak / 1024)) MiB" - - "<= 64 MiB" "$(verdict at_most "$peak" 65536)"
  done <<<"$out"
}

# --lines on files of one long line, each at two sizes: the time grows with
# the size alone (the larger at most 2.3 times the smaller), one record a
# line whatever the hits. A 1 MiB line of "a" (a hit every byte) timed on its
# own; the hits every byte at 8 and 16 MiB; a minified script's 'function'
# (a hit every 23 bytes) and a pattern that matches empty text (x*) at 50
# and 100 MB.
bench_long_lines() {
  local dir="$work/long-lines"
  mkdir -p "$dir/one" "$dir/a8" "$dir/a16" "$dir/js50" "$dir/js100"
  make_line() {  # FILE BYTES TEXT
    [[ -f $1 && $(stat -c %s "$1") == "$2" ]] && return 0
    yes "$3" | tr -d '\n' | head -c "$2" >"$1"
  }
  make_line "$dir/one/a.txt" $((1 << 20)) a
  make_line "$dir/a8/a.txt" $((8 << 20)) a
  make_line "$dir/a16/a.txt" $((16 << 20)) a
  make_line "$dir/js50/min.js" 50000000 'function f(a){return a}'
  make_line "$dir/js100/min.js" 100000000 'function f(a){return a}'
  local timed_runs=3 t1 ts tl r v records
  local -a one small large
  mapfile -d '' one < <(kopsou_search long-lines --threads 1 --lines --keyword a "$dir/one")
  t1=$(median long-lines-1m "${one[@]}")
  records=$("${one[@]}" | grep -c ':1:' || true)
  v=$(verdict at_most "$t1" 1.0)
  [[ $records == 1 ]] || v="FAIL(records $records)"
  row long-lines-1m "$t1" - - "<= 1.0" "$v"
  local name small_dir large_dir rest
  local -a rows=("long-lines-dense a8 a16 --keyword a"
                 "long-lines-js js50 js100 --keyword function"
                 "long-lines-empty js50 js100 --regex --keyword x*")
  local workload
  for workload in "${rows[@]}"; do
    read -r name small_dir large_dir rest <<<"$workload"
    local -a options
    read -r -a options <<<"$rest"
    mapfile -d '' small < <(kopsou_search long-lines --threads 1 --lines "${options[@]}" "$dir/$small_dir")
    mapfile -d '' large < <(kopsou_search long-lines --threads 1 --lines "${options[@]}" "$dir/$large_dir")
    ts=$(median "$name-small" "${small[@]}")
    tl=$(median "$name-large" "${large[@]}")
    records=$("${large[@]}" | grep -c ':1:' || true)
    r=$(ratio "$tl" "$ts")
    note "$name: $small_dir ${ts} s, $large_dir ${tl} s, $records record(s) of line 1"
    v=$(verdict at_most "$r" 2.3)
    [[ $records == 1 ]] || v="FAIL(records $records)"
    row "$name" "$tl" "$ts" "$r" "<= 2.30" "$v"
  done
}

# Searches that take well under a second get more runs: one disturbance
# moves a median of five.
short_runs=$((runs > 15 ? runs : 15))

median_of() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { printf "%.4f", (v[int((NR + 1) / 2)] + v[int(NR / 2) + 1]) / 2 }'; }

json_cpu() {  # JSON: the mean CPU seconds (user + system) of a hyperfine export
  awk -F '[:,]' '/"user":/ { u = $2 } /"system":/ { s = $2 } END { printf "%.4f\n", u + s }' "$1"
}

field() { cut -d ' ' -f "$1" <<<"$2"; }

# The window against the command line on TREE, listing EXPECTED lines: three
# rounds in which they take turns, so that a machine that speeds up or slows
# down meanwhile weighs on both sides. Sets tc (command line seconds), tcc
# (its CPU seconds) and, per DISPLAY (xvfb, offscreen), t_DISPLAY and
# c_DISPLAY (the window's seconds and CPU seconds), each the median of the
# round medians. The command line writes its lines to /dev/null; with
# command_line_to=pipe, tc is its time writing them through a pipe read by
# `cat > FILE` (the window keeps every line too), while tcc stays the CPU of
# the command line alone, writing to /dev/null.
window_rounds() {  # NAME TREE EXPECTED KEYWORD DISPLAYS...
  local name=$1 root=$2 expected=$3 keyword=$4
  shift 4
  local -a kop window piped displays=("$@")
  if [[ -n "$keyword" ]]; then
    mapfile -d '' kop < <(kopsou_search "$name" --type '*.txt' --keyword "$keyword" "$root")
    window=("$window_bench" --keyword "$keyword" "$root" '*.txt' "$expected" "$runs")
  else
    mapfile -d '' kop < <(kopsou_search "$name" --type '*.txt' "$root")
    window=("$window_bench" "$root" '*.txt' "$expected" "$runs")
  fi
  # shellcheck disable=SC2016
  piped=(bash -c 'set -o pipefail; out=$1; shift; "$@" | cat >"$out"' bash "$results/$name-piped.out" "${kop[@]}")
  "${kop[@]}" >"$results/$name-kopsou.out"
  note "$name: $expected files to list; the command line lists $(lines "$results/$name-kopsou.out")"
  local -a tcs tccs tps
  local -A ts cs
  local round out display
  for round in 1 2 3; do
    tcs+=("$(median "$name-command-line-$round" "${kop[@]}")")
    tccs+=("$(json_cpu "$results/$name-command-line-$round.json")")
    if [[ ${command_line_to:-null} == pipe ]]; then
      tps+=("$(median "$name-command-line-piped-$round" "${piped[@]}")")
    fi
    for display in "${displays[@]}"; do
      if [[ $display == xvfb ]]; then
        out=$(xvfb-run -a -s "-screen 0 1280x1024x24" "${window[@]}" 2>>"$results/$name-xvfb.log") \
          || { cat "$results/$name-xvfb.log" >&2; return 1; }
      else
        out=$(QT_QPA_PLATFORM=offscreen "${window[@]}" 2>>"$results/$name-offscreen.log") \
          || { cat "$results/$name-offscreen.log" >&2; return 1; }
      fi
      ts[$display]+="$(field 1 "$out") "
      cs[$display]+="$(field 2 "$out") "
    done
  done
  note "$name: round medians: command line to /dev/null ${tcs[*]} (CPU ${tccs[*]})"
  tc=$(median_of "${tcs[@]}")
  tcc=$(median_of "${tccs[@]}")
  if [[ ${command_line_to:-null} == pipe ]]; then
    note "$name: round medians: command line through a pipe to cat > file ${tps[*]}"
    tc=$(median_of "${tps[@]}")
  fi
  for display in "${displays[@]}"; do
    note "$name: round medians: $display ${ts[$display]}(CPU ${cs[$display]})"
    # shellcheck disable=SC2086
    printf -v "t_$display" '%s' "$(median_of ${ts[$display]})"
    # shellcheck disable=SC2086
    printf -v "c_$display" '%s' "$(median_of ${cs[$display]})"
  done
}

window_row() {  # BENCHMARK WINDOW-SECONDS COMMAND-LINE-SECONDS
  local r
  r=$(ratio "$2" "$3")
  row "$1" "$2" "$3" "$r" "<= 1.30" "$(verdict at_most "$r" 1.30)"
}

bench_window() {
  corpus window
  local tc tcc t_xvfb c_xvfb t_offscreen c_offscreen
  window_rounds window "$work/window/tree" "$(info window txt_files)" "" xvfb offscreen
  window_row window-xvfb "$t_xvfb" "$tc"
  window_row window-offscreen "$t_offscreen" "$tc"
  window_row window-cpu "$c_xvfb" "$tcc"

  # Hits that arrive slowly: the walk waits before every folder, so the
  # window's frames come as often as they may while the search itself costs
  # little. The window's share is the CPU the process spends beyond what the
  # same slow search costs without a window, over the search's wall time.
  local -a slow=("$window_bench" --folder-delay-us 5000 "$work/window/tree" '*.txt' "$(info window txt_files)" 2)
  local with without
  with=$(xvfb-run -a -s "-screen 0 1280x1024x24" "${slow[@]}" 2>>"$results/window-slow.log") \
    || { cat "$results/window-slow.log" >&2; return 1; }
  without=$(QT_QPA_PLATFORM=offscreen "${slow[@]}" --no-window 2>>"$results/window-slow.log") \
    || { cat "$results/window-slow.log" >&2; return 1; }
  local own share
  own=$(awk -v a="$(field 2 "$with")" -v b="$(field 2 "$without")" 'BEGIN { printf "%.4f", a - b }')
  share=$(awk -v c="$own" -v w="$(field 1 "$with")" 'BEGIN { printf "%.1f", 100 * c / w }')
  note "window-slow: with 5 ms before every folder the search took $(field 1 "$with") s and $(field 2 "$with") s of CPU in the window, $(field 2 "$without") s of CPU without it"
  row window-slow "$own CPU" "$(field 1 "$with") wall" "$share %" "< 5 %" \
    "$(verdict awk -v s="$share" 'BEGIN { exit !(s < 5) }')"
  # The same cost measured inside the window: the share of the search's wall
  # time spent in its event frames (showing reports, painting, input).
  local frames
  frames=$(awk -v f="$(field 4 "$with")" 'BEGIN { printf "%.1f", 100 * f }')
  row window-slow-frames "-" "-" "$frames %" "< 5 %" "$(verdict awk -v s="$frames" 'BEGIN { exit !(s < 5) }')"
}

bench_million() {
  corpus million
  local root="$work/million/tree" expected tc tcc t_xvfb c_xvfb command_line_to=pipe
  expected=$(info million txt_files)
  window_rounds million-names "$root" "$expected" "" xvfb
  window_row million-names "$t_xvfb" "$tc"
  window_row million-names-cpu "$c_xvfb" "$tcc"
  window_rounds million-keyword "$root" "$expected" "$(info million keyword)" xvfb
  window_row million-keyword "$t_xvfb" "$tc"
  window_row million-keyword-cpu "$c_xvfb" "$tcc"
  rm -f "$results"/million-*-piped.out
}

peak_rss_kib() {  # ROOT: peak resident set of a content search of ROOT, warm
  local -a kop
  mapfile -d '' kop < <(kopsou_search memory --threads "${kopsou_threads:-1}" --type '*.txt' --keyword "$(info memory absent_keyword)" "$1")
  local status=0
  "${kop[@]}" >/dev/null || status=$?
  ((status == 1)) || { echo "memory: kopsou exited $status, 1 (nothing found) expected" >&2; return 1; }
  /usr/bin/time -v -o "$results/memory-time.txt" "${kop[@]}" >/dev/null || true
  sed -n 's/^[[:space:]]*Maximum resident set size (kbytes): *//p' "$results/memory-time.txt"
}

bench_memory() {
  corpus memory
  local without with
  without=$(peak_rss_kib "$work/memory/without")
  with=$(peak_rss_kib "$work/memory/with")
  local diff_mib
  diff_mib=$(awk -v a="$with" -v b="$without" 'BEGIN { printf "%+.1f", (a - b) / 1024 }')
  note "memory: peak RSS $((without / 1024)) MiB over the small tree, $((with / 1024)) MiB with a $(( $(info memory big_file_bytes) / 1048576 )) MiB file added: $diff_mib MiB"
  row memory "$(awk -v k="$with" 'BEGIN { printf "%.1f MiB", k / 1024 }')" \
    "$(awk -v k="$without" 'BEGIN { printf "%.1f MiB", k / 1024 }')" "$diff_mib MiB" "<= +16 MiB" \
    "$(verdict at_most "$diff_mib" 16)"
}

bench_quick() {
  corpus quick
  local timed_runs=$short_runs
  local root="$work/quick/tree" expected
  expected=$(info quick txt_files)
  local -a full quick idle
  mapfile -d '' full < <(kopsou_search quick --type '*.txt' "$root")
  mapfile -d '' quick < <(kopsou_search quick --quick --type '*.txt' "$root")
  "${full[@]}" >"$results/quick-full.out"
  "${quick[@]}" >"$results/quick-quick.out"
  note "quick: $(info quick folders) folders, $(info quick txt_folders) with .txt files; found: full $(lines "$results/quick-full.out"), quick $(lines "$results/quick-quick.out"), expected $expected"
  local tf tq r
  tf=$(median quick-full "${full[@]}")
  tq=$(median quick-quick "${quick[@]}")
  # What every run pays before it searches: a search of an empty folder.
  mkdir -p "$work/empty"
  mapfile -d '' idle < <(kopsou_search empty --type '*.txt' "$work/empty")
  hyperfine --shell=none --warmup 1 --runs "$short_runs" --style none -i --export-json "$results/quick-startup.json" \
    -- "$(quote "${idle[@]}")" >/dev/null 2>&1 || true
  local startup
  startup=$(json_median "$results/quick-startup.json")
  note "quick: a search of an empty folder (start-up and exit) takes $startup s;" \
    "quick less that: $(awk -v q="$tq" -v s="$startup" 'BEGIN { printf "%.4f", q - s }') s"
  r=$(ratio "$tf" "$tq")
  row quick "$tq" "$tf" "$r" ">= 20" "$(verdict at_least "$r" 20)"
}

# A keyword at the end of 1 MiB of text: in a plain file, and in 10 GiB
# sparse files that hold the same 1 MiB, at their end or in 256 pieces
# spread over them. A sparse file costs the time of its stored bytes: at most
# twice the plain file's search, plus 50 ms.
bench_sparse() {
  corpus sparse
  local timed_runs=$short_runs
  local keyword tp
  keyword=$(info sparse keyword)
  local -a plain
  mapfile -d '' plain < <(kopsou_search sparse --threads 1 --type '*.txt' --keyword "$keyword" "$work/sparse/plain")
  "${plain[@]}" >"$results/sparse-plain.out" || true
  tp=$(median sparse-plain "${plain[@]}")
  local side found ts limit v
  local -a kop
  for side in sparse-end sparse-scattered; do
    mapfile -d '' kop < <(kopsou_search sparse --threads 1 --type '*.txt' --keyword "$keyword" "$work/sparse/$side")
    "${kop[@]}" >"$results/$side.out" || true
    found=$(lines "$results/$side.out")
    note "$side: $(info sparse sparse_bytes) bytes holding $(info sparse data_bytes) (plain: found $(lines "$results/sparse-plain.out"), $side: found $found," \
      "$(du -k "$work/sparse/$side/data.txt" | cut -f 1) KiB on disk)"
    ts=$(median "$side" "${kop[@]}")
    limit=$(awk -v p="$tp" 'BEGIN { printf "%.4f", 2 * p + 0.05 }')
    v=$(verdict at_most "$ts" "$limit")
    [[ $found == 1 && $(lines "$results/sparse-plain.out") == 1 ]] || v="FAIL(found)"
    row "$side" "$ts" "$tp" "$(ratio "$ts" "$tp")" "<= 2x+0.05" "$v"
  done
}

# The preview window on 4 GiB sparse files holding one hit at their start,
# middle or end: the first hit on the screen within 100 ms of the line's
# selection, and at most 64 MiB of memory over the window's own while it
# shows and counts them and the hits of a file full of them.
bench_preview_window() {
  mkdir -p "$work/preview-window"
  local out
  out=$(QT_QPA_PLATFORM=offscreen "$preview_bench" "$work/preview-window" "$runs" \
    2>>"$results/preview-window.log") || { cat "$results/preview-window.log" >&2; return 1; }
  local place t counted memory
  for place in start middle end; do
    t=$(awk -v p="$place" '$1 == "first-hit" && $2 == p { print $3 }' <<<"$out")
    counted=$(awk -v p="$place" '$1 == "count" && $2 == p { print $3 }' <<<"$out")
    note "preview-window-$place: first hit shown after $t s, every hit counted after $counted s"
    row "preview-window-$place" "$t" - - "<= 0.100" "$(verdict at_most "$t" 0.100)"
  done
  note "preview-window-dense: 64 MiB of lines that each hold the keyword, counted up to the places kept in" \
    "$(awk '$1 == "count" && $2 == "dense" { print $3 }' <<<"$out") s"
  memory=$(awk '$1 == "memory" { print $2 }' <<<"$out")
  row preview-window-mem "$memory MiB" - - "<= 64 MiB" "$(verdict at_most "$memory" 64)"
}

# Warm, every tool with its default threads: kopsou's chosen by the work
# (its search of names stays alone, its content searches bring workers in).
bench_peers() {
  corpus names
  local root="$work/names/tree" tk tp r t1
  local -a kop alone
  mapfile -d '' kop < <(kopsou_search names --type '*.txt' "$root")
  mapfile -d '' alone < <(kopsou_search names --threads 1 --type '*.txt' "$root")
  tk=$(median peers-names-kopsou "${kop[@]}")
  tp=$(median peers-names-fd fdfind -u -e txt . "$root")
  r=$(ratio "$tk" "$tp")
  row names-peers "$tk" "$tp" "$r" "<= 0.70" "$(verdict at_most "$r" 0.70)"
  # The default's search of names costs nothing over the walk alone.
  t1=$(median peers-names-alone "${alone[@]}")
  r=$(ratio "$tk" "$t1")
  row names-default "$tk" "$t1" "$r" "<= 1.05" "$(verdict at_most "$r" 1.05)"
  local kopsou_threads=auto
  content_benchmark content-ascii-peers ascii 0.70 rg rg -l -i -F -uuu --iglob '*.txt'
  content_benchmark content-chinese-peers chinese 0.80 rg rg -l -i -F -uuu --iglob '*.txt'
  # The default threads, and peak memory with them, still flat in the
  # largest file.
  bench_memory_with_default_threads
}

bench_memory_with_default_threads() {
  local kopsou_threads=auto
  corpus memory
  local without with diff_mib
  without=$(peak_rss_kib "$work/memory/without")
  with=$(peak_rss_kib "$work/memory/with")
  diff_mib=$(awk -v a="$with" -v b="$without" 'BEGIN { printf "%+.1f", (a - b) / 1024 }')
  row memory-threads "$(awk -v k="$with" 'BEGIN { printf "%.1f MiB", k / 1024 }')" \
    "$(awk -v k="$without" 'BEGIN { printf "%.1f MiB", k / 1024 }')" "$diff_mib MiB" "<= +16 MiB" \
    "$(verdict at_most "$diff_mib" 16)"
}

can_drop_caches() { [[ $(id -u) == 0 ]] && (sync && echo 3 >/proc/sys/vm/drop_caches) 2>/dev/null; }

# Cold: COUNT rounds in which the commands take turns, the page cache dropped
# before each run; prints the median seconds of each command, in order.
cold_medians() {  # NAME COMMAND-LINE...  (each command one quoted string)
  local name=$1
  shift
  local -a times
  local round i start end
  for ((round = 0; round < runs; round++)); do
    for ((i = 1; i <= $#; i++)); do
      sync
      echo 3 >/proc/sys/vm/drop_caches
      start=$(date +%s.%N)
      eval "${!i}" >/dev/null 2>&1 || true
      end=$(date +%s.%N)
      times[i]+="$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }') "
    done
  done
  for ((i = 1; i <= $#; i++)); do
    note "$name: cold runs of '${!i}': ${times[i]}" >&2
    # shellcheck disable=SC2086
    median_of ${times[i]}
    echo
  done
}

bench_cold() {
  if ! can_drop_caches; then
    note "cold: skipped: dropping the page cache needs root and a writable /proc/sys/vm/drop_caches"
    row cold - - - - SKIPPED
    return 0
  fi
  corpus names
  corpus content
  local names_root="$work/names/tree" content_root="$work/content/tree" keyword
  keyword=$(info content ascii_keyword)
  local kop_names kop_content
  # The default threads: a cold walk brings workers in once it waits.
  kop_names="$(quote "$kopsou" search --data-dir "$work/data/cold" --type '*.txt' "$names_root")"
  kop_content="$(quote "$kopsou" search --data-dir "$work/data/cold" --type '*.txt' --keyword "$keyword" "$content_root")"
  local -a m
  mapfile -t m < <(cold_medians cold-names "$kop_names" "$(quote fdfind -u -e txt . "$names_root")" \
    "$(quote fdfind -u -j8 -e txt . "$names_root")")
  local r
  r=$(ratio "${m[0]}" "${m[1]}")
  row cold-names "${m[0]}" "${m[1]}" "$r" "<= 0.70" "$(verdict at_most "$r" 0.70)"
  r=$(ratio "${m[0]}" "${m[2]}")
  row cold-names-j8 "${m[0]}" "${m[2]}" "$r" "<= 1.00" "$(verdict at_most "$r" 1.00)"
  mapfile -t m < <(cold_medians cold-content "$kop_content" \
    "$(quote rg -l -i -F -uuu --iglob '*.txt' "$keyword" "$content_root")")
  r=$(ratio "${m[0]}" "${m[1]}")
  row cold-content "${m[0]}" "${m[1]}" "$r" "<= 0.80" "$(verdict at_most "$r" 0.80)"
  # The window's full search of the names corpus on a cold tree, against the
  # command line's default: the two take turns, one cold search each a
  # round, as a cold disk's speed drifts from one minute to the next.
  local -a tws tcs
  local round out start end
  for ((round = 0; round < runs; round++)); do
    sync
    echo 3 >/proc/sys/vm/drop_caches
    start=$(date +%s.%N)
    eval "$kop_names" >/dev/null 2>&1 || true
    end=$(date +%s.%N)
    tcs+=("$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }')")
    # One untimed cold search to warm the window, then the timed one.
    out=$(xvfb-run -a -s "-screen 0 1280x1024x24" "$window_bench" --drop-caches "$names_root" '*.txt' \
      "$(info names txt_files)" 1 2>>"$results/cold-window.log") \
      || { cat "$results/cold-window.log" >&2; return 1; }
    tws+=("$(field 1 "$out")")
  done
  note "cold-window: cold searches in the window under Xvfb: ${tws[*]}; the command line's beside them: ${tcs[*]}"
  local tw tc
  tw=$(median_of "${tws[@]}")
  tc=$(median_of "${tcs[@]}")
  r=$(ratio "$tw" "$tc")
  row cold-window "$tw" "$tc" "$r" "<= 1.10" "$(verdict at_most "$r" 1.10)"
}

# A tree of projects whose .git and node_modules folders hold about 90 % of
# the entries, searched for *.js with those two excluded and without: the
# excluded folders are never listed, so the search costs about what the
# rest of the tree costs. Default threads on both sides.
bench_exclude() {
  corpus exclude
  local timed_runs=$short_runs
  local root="$work/exclude/tree"
  local -a all excluding
  mapfile -d '' all < <(kopsou_search exclude --type '*.js' "$root")
  mapfile -d '' excluding < <(kopsou_search exclude --type '*.js' --exclude .git --exclude node_modules "$root")
  "${all[@]}" >"$results/exclude-all.out"
  "${excluding[@]}" >"$results/exclude-excluding.out"
  local found_all found_excluding inside
  found_all=$(lines "$results/exclude-all.out")
  found_excluding=$(lines "$results/exclude-excluding.out")
  inside=$(grep -c -e '/\.git/' -e '/node_modules/' "$results/exclude-excluding.out" || true)
  note "exclude: $(info exclude entries) entries, $(info exclude excluded_entries) ($(info exclude excluded_share) %) in .git and node_modules;" \
    "found: without --exclude $found_all of $(info exclude js_files) .js files, with it $found_excluding of $(info exclude kept_js_files), $inside of them in an excluded folder"
  local ta te r v
  ta=$(median exclude-all "${all[@]}")
  te=$(median exclude-excluding "${excluding[@]}")
  r=$(ratio "$te" "$ta")
  v=$(verdict at_most "$r" 0.15)
  if [[ $found_all != "$(info exclude js_files)" || $found_excluding != "$(info exclude kept_js_files)" || $inside != 0 ]]; then
    v="FAIL(found)"
  fi
  row exclude "$te" "$ta" "$r" "<= 0.15" "$v"
}

# shellcheck source=bench/documents.sh
source "$here/documents.sh"
# shellcheck source=bench/archives.sh
source "$here/archives.sh"

# --- run --------------------------------------------------------------------
# Timings mean little while something else keeps the two cores busy.
load=$(cut -d ' ' -f 1 /proc/loadavg)
echo "== load average at start: $load"
awk -v l="$load" 'BEGIN { exit !(l > 0.5) }' && echo "   (the machine is busy: expect noisy timings)"
for benchmark in "${benchmarks[@]}"; do
  echo "== $benchmark"
  set +e
  (set -e; "bench_${benchmark//-/_}")
  status=$?
  set -e
  ((status == 0)) || row "$benchmark" - - - - "ERROR($status)"
done

echo
echo "kopsou against its peers (median of $runs warm runs; window: median of 3 rounds of that; quick: $short_runs runs;"
echo "seconds unless marked; load average at start $load)"
echo "peers: names fdfind; content-ascii rg; content-chinese grep; lines-* rg -n; window-* the command line;"
echo "       matching-regex rg -l; matching-word, matching-case: the plain search of the same keyword;"
echo "       million-*: the command line through a pipe to cat > file (million-*-cpu: the command line alone);"
echo "       memory: kopsou column with the big file, peer column without; quick: kopsou --quick, peer the full search;"
echo "       sparse-*: kopsou on the sparse file, peer column kopsou on the same data in a plain file;"
echo "       long-lines-*: --lines on one long line, peer column the same at half the size (1m: alone);"
echo "       preview-window-*: seconds until the preview window shows the first hit of a 4 GiB file, and its memory over the window's;"
echo "       documents-pdf pdfgrep; documents-index recollindex + recollq (ratio peer/kopsou);"
echo "       documents-none: kopsou with --no-documents; preview-*: the first hit a viewer shows (end: peer the search of that file);"
echo "       exclude: kopsou --exclude .git --exclude node_modules, peer the same search without them"
echo "       archives-*: ugrep -z -l (default threads); archives-none-*: kopsou with --no-archives"
printf '%-17s %12s %12s %10s %11s  %s\n' benchmark kopsou peer ratio target result
awk -F '\t' '{ printf "%-17s %12s %12s %10s %11s  %s\n", $1, $2, $3, $4, $5, $6 }' "$table"
! grep -qv $'\tPASS$' "$table"
