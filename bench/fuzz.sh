#!/usr/bin/env bash
# Fuzzing: builds the fuzz targets of bench/fuzz with clang-14 (libFuzzer
# with AddressSanitizer and UndefinedBehaviorSanitizer) in build-fuzz/ and
# runs each for a given time, starting from its seed corpus in
# bench/fuzz/corpus/TARGET/.
#
#   bench/fuzz.sh [--seconds N] [--work DIR] [TARGET...]
#
# Targets: cache_lines content_scan code_page type_filter zip_text xml_text
# archive_members (all when none is named). --seconds: fuzzing time per target (60). --work:
# where the grown corpora and the inputs of any crash go (bench/work/fuzz by
# default). A crash ends the script with status 1 and names the input that
# caused it; once the fault is mended, copy that input into
# bench/fuzz/corpus/TARGET/ so every later run replays it. Needs clang-14 and libclang-rt-14-dev, which
# `./dev test --fuzz` installs before it runs this script briefly.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
top=$(dirname "$here")
build="$top/build-fuzz"
work="$here/work/fuzz"
seconds=60
all_targets=(cache_lines content_scan code_page type_filter zip_text xml_text archive_members)
targets=()

usage() { sed -n '7,15s/^# \{0,1\}//p' "${BASH_SOURCE[0]}"; }

while (($#)); do
  case "$1" in
    --seconds) seconds=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    -h|--help) usage; exit 0 ;;
    -*) echo "fuzz.sh: unknown option $1" >&2; usage >&2; exit 2 ;;
    *)
      if [[ " ${all_targets[*]} " != *" $1 "* ]]; then
        echo "fuzz.sh: unknown target $1 (known: ${all_targets[*]})" >&2
        exit 2
      fi
      targets+=("$1"); shift ;;
  esac
done
((${#targets[@]})) || targets=("${all_targets[@]}")

cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOPSOU_FUZZ=ON \
  -DCMAKE_CXX_COMPILER=clang++-14 >/dev/null
cmake --build "$build" -j"$(nproc)" --target kopsou_fuzz_targets

export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
for target in "${targets[@]}"; do
  corpus="$work/$target"
  mkdir -p "$corpus"
  echo "== $target: ${seconds} s"
  # The grown corpus comes first: new inputs go there, the seeds stay as
  # they are checked in.
  if ! "$build/bench/fuzz/kopsou_fuzz_$target" -max_total_time="$seconds" -timeout=20 \
      -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$work/$target-" \
      "$corpus" "$here/fuzz/corpus/$target" 2>"$work/$target.log"; then
    # The finding and its stack, not the sanitizer's legend.
    grep -m1 -A30 -E 'ERROR: |runtime error|deadly signal' "$work/$target.log" >&2 ||
      tail -n 40 "$work/$target.log" >&2
    echo "fuzz.sh: $target failed; its input is in $work/$target-*" >&2
    status=1
  else
    grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb' "$work/$target.log" || true
  fi
done
exit "$status"
