# The document benchmarks, sourced by bench/run.sh (which provides the
# helpers: median, ratio, row, note, kopsou_search, ...).
#
# documents-pdf: kopsou against pdfgrep on the PDFs of the documents corpus.
# documents-index: kopsou searching every format against building a desktop
#   index of the same tree with recollindex and asking it with recollq.
# documents-none: a content search of a tree without documents (the content
#   corpus) with the document readers on and with --no-documents.

documents_corpus() {
  local log="$results/corpus-documents.log"
  "$make_documents" --scale "$scale" "$work/documents" >"$log" 2>&1 || { cat "$log" >&2; return 1; }
  sed -n 's/^\(.*: \)/   \1/p' "$log"
}

# Found/expected of a found list against the planted documents whose format
# matches FORMATS (an extended regular expression): "200/200 (docx 100/100,
# split 50/50), 0 unplanted".
documents_found() {  # FOUND-LIST ROOT FORMATS
  awk -F '\t' -v root="$2/" -v formats="^($3)\$" '
    FILENAME == ARGV[1] {
      sub(/^file:\/\//, "")
      if (index($0, root) == 1) $0 = substr($0, length(root) + 1)
      found[$0] = 1; nfound++; next
    }
    $1 ~ formats {
      n++; per[$1]++; split_ = $2 ~ /^split/; ns += split_
      if ($3 in found) { f++; fper[$1]++; fs += split_; hit++ }
    }
    END {
      printf "%d/%d (", f, n
      for (k in per) printf "%s %d/%d, ", k, fper[k], per[k]
      printf "split %d/%d), %d unplanted\n", fs, ns, nfound - hit
    }' "$1" "$work/documents/planted.tsv"
}

bench_documents_pdf() {
  documents_corpus
  local root="$work/documents/tree" keyword
  keyword=$(info documents keyword)
  local -a kop peer
  mapfile -d '' kop < <(kopsou_search documents --type '*.pdf' --keyword "$keyword" "$root")
  peer=(pdfgrep -r -i -l --include '*.pdf' "$keyword" "$root")
  "${kop[@]}" >"$results/documents-pdf-kopsou.out" || true
  "${peer[@]}" >"$results/documents-pdf-pdfgrep.out" || true
  local kop_found peer_found expected
  kop_found=$(documents_found "$results/documents-pdf-kopsou.out" "$root" pdf)
  peer_found=$(documents_found "$results/documents-pdf-pdfgrep.out" "$root" pdf)
  expected=$(info documents planted_pdf)
  note "documents-pdf: keyword '$keyword' in $(info documents per_format) PDFs; found/expected: kopsou $kop_found"
  note "documents-pdf: found/expected: pdfgrep $peer_found"
  timed_row documents-pdf kop peer pdfgrep 0.80 "$kop_found" "$expected" "kopsou did not find exactly the planted PDFs"
}

bench_documents_index() {
  documents_corpus
  local root="$work/documents/tree" keyword
  keyword=$(info documents keyword)
  local -a kop
  mapfile -d '' kop < <(kopsou_search documents --keyword "$keyword" "$root")
  "${kop[@]}" >"$results/documents-index-kopsou.out" || true
  local tk
  tk=$(median documents-index-kopsou "${kop[@]}")
  # The indexer runs single-threaded, with a fresh index each time; its
  # filters are the system's Python (not a user's interpreter first in PATH).
  local conf="$work/recoll-conf"
  rm -rf "$conf"
  mkdir -p "$conf"
  printf 'topdirs = %s\nthrQSizes = -1 -1 -1\nnoaspell = 1\nloglevel = 1\n' "$root" >"$conf/recoll.conf"
  local start end ti
  start=$(date +%s.%N)
  PATH="/usr/bin:$PATH" recollindex -c "$conf" -z >"$results/documents-index-recollindex.log" 2>&1
  PATH="/usr/bin:$PATH" recollq -c "$conf" -b -n 0-1000000 "$keyword" \
    >"$results/documents-index-recollq.out" 2>>"$results/documents-index-recollindex.log"
  end=$(date +%s.%N)
  ti=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }')
  local kop_found peer_found expected
  kop_found=$(documents_found "$results/documents-index-kopsou.out" "$root" '[a-z]+')
  peer_found=$(documents_found "$results/documents-index-recollq.out" "$root" '[a-z]+')
  expected=$(info documents planted)
  note "documents-index: $(info documents documents) documents, $(info documents bytes) bytes; keyword '$keyword'"
  note "documents-index: found/expected: kopsou $kop_found"
  note "documents-index: found/expected: recollindex + recollq $peer_found (one index build, $ti s)"
  local r v
  r=$(ratio "$ti" "$tk")
  v=$(verdict at_least "$r" 5)
  if [[ "$kop_found" != "$expected/$expected "*", 0 unplanted" ]]; then
    v="FAIL(found)"
    note "documents-index: kopsou did not find exactly the planted documents"
  fi
  row documents-index "$tk" "$ti" "$r" ">= 5" "$v"
}

bench_documents_none() {
  corpus content
  local root="$work/content/tree" keyword
  keyword=$(info content ascii_keyword)
  local -a with without
  mapfile -d '' with < <(kopsou_search content --keyword "$keyword" "$root")
  mapfile -d '' without < <(kopsou_search content --no-documents --keyword "$keyword" "$root")
  local tw two r
  tw=$(median documents-none-with "${with[@]}")
  two=$(median documents-none-without "${without[@]}")
  r=$(ratio "$tw" "$two")
  note "documents-none: content search of $(info content txt_files) files without documents, readers on against --no-documents"
  row documents-none "$tw" "$two" "$r" "<= 1.05" "$(verdict at_most "$r" 1.05)"
}
