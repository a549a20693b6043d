#!/usr/bin/env bash
# Builds the fuzz targets of the document readers with clang and libFuzzer
# in build-fuzz/ and runs each for a while on seeds made by the tests'
# document makers. Findings (crash-*, leak-*, timeout-*) land in
# build-fuzz/fuzz/findings/.
#   fuzz/run.sh            each target for 60 seconds
#   fuzz/run.sh 600        each target for 600 seconds
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"

packages=(clang-14 libfuzzer-14-dev libzip-dev libexpat1-dev libpoppler-cpp-dev)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-14 \
  -DKOPSOU_DOCUMENT_FUZZERS=ON >/dev/null
cmake --build build-fuzz -j2 --target kopsou_zip_text_fuzzer kopsou_xml_text_fuzzer kopsou_document_seeds

out=build-fuzz/fuzz
mkdir -p "$out/findings"
"$out/kopsou_document_seeds" "$out/seeds/zip" "$out/seeds/xml"
status=0
for target in zip_text xml_text; do
  kind="${target%_text}"
  mkdir -p "$out/corpus/$kind"
  echo "== kopsou_${target}_fuzzer, ${seconds} s"
  "$out/kopsou_${target}_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=1024 \
    -artifact_prefix="$out/findings/" -print_final_stats=1 \
    "$out/corpus/$kind" "$out/seeds/$kind" 2>"$out/${target}.log" || status=1
  grep -E "^stat::number_of_executed_units|^stat::peak_rss_mb|ERROR" "$out/${target}.log" || true
done
exit "$status"
