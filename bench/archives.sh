# The archive benchmarks, sourced by bench/run.sh (which provides the
# helpers: median, ratio, row, note, kopsou_search, ...).
#
# archives: kopsou searching the members of the archives corpus (every kind,
#   about 2 000 archives and 200 000 members) for an ASCII and a Chinese
#   keyword: every planted hit found (name and content), none other; then
#   against `ugrep -z -l` on the same tree, both with their default threads,
#   with the true hits of each.
# archives-none: the searches of peers on trees without archives (the names
#   and content corpora) with the members of archives searched and with
#   --no-archives.

archives_corpus() {
  local log="$results/corpus-archives.log"
  "$make_archives" --scale "$scale" "$work/archives" >"$log" 2>&1 || { cat "$log" >&2; return 1; }
  sed -n 's/^\(.*: \)/   \1/p' "$log"
}

# The planted hits of KEYWORD (ascii, chinese) that a found list holds, by
# how they were planted, and the lines it holds that are no planted hit:
# "1203/1203 (content-ascii 480/480, name 160/160, ...; needs nesting 0/20,
# needs documents 0/10), 0 unplanted". The count before the bracket is of
# the hits that need neither nesting nor documents among members. With
# UGREP set, the list is ugrep's: ARCHIVE{MEMBER}, and a compressed file of
# one member as its own path.
archives_found() {  # FOUND-LIST ROOT KEYWORD [UGREP]
  LC_ALL=C awk -F '\t' -v root="$2/" -v keyword="$3" -v ugrep="${4:-}" '
    FILENAME == ARGV[1] {
      if (index($0, root) == 1) $0 = substr($0, length(root) + 1)
      if (ugrep != "") {
        brace = index($0, "{")
        if (brace) {
          $0 = substr($0, 1, brace - 1) "//" substr($0, brace + 1, length($0) - brace - 1)
        } else {
          name = $0
          sub(/.*\//, "", name)
          sub(/\.[^.]*$/, "", name)
          $0 = $0 "//" name
        }
      }
      if (!($0 in found)) { found[$0] = 1; nfound++ }
      next
    }
    $1 == keyword {
      if ($4 == "-") { n++; per[$2]++ } else { nneeds[$4]++ }
      if ($5 in found) {
        hit++
        if ($4 == "-") { f++; fper[$2]++ } else { fneeds[$4]++ }
      }
    }
    END {
      printf "%d/%d (", f, n
      for (k in per) printf "%s %d/%d, ", k, fper[k], per[k]
      printf "needs nesting %d/%d, needs documents %d/%d), %d unplanted\n",
        fneeds["nesting"], nneeds["nesting"], fneeds["documents"], nneeds["documents"], nfound - hit
    }' "$1" "$work/archives/planted.tsv"
}

# The planted lines a found list misses and the lines it holds that are not
# planted, into RESULT-missing.txt and RESULT-unplanted.txt.
archives_differences() {  # FOUND-LIST ROOT KEYWORD RESULT
  LC_ALL=C awk -F '\t' -v k="$3" '$1 == k { print $5 }' "$work/archives/planted.tsv" | LC_ALL=C sort >"$4-planted.txt"
  sed "s|^$2/||" "$1" | LC_ALL=C sort -u >"$4-found.txt"
  LC_ALL=C comm -23 "$4-planted.txt" "$4-found.txt" >"$4-missing.txt"
  LC_ALL=C comm -13 "$4-planted.txt" "$4-found.txt" >"$4-unplanted.txt"
}

# The verdict on kopsou's found report: every planted hit that needs neither
# nesting nor documents among members, and nothing unplanted; the hits that
# need nesting, or documents, count once kopsou finds any of them.
archives_verdict() {  # FOUND-REPORT
  awk -v r="$1" 'BEGIN {
    split(r, w, /[ \/(),]+/)
    ok = w[1] == w[2] && r ~ / 0 unplanted$/
    if (match(r, /needs nesting [0-9]+\/[0-9]+/)) { split(substr(r, RSTART + 14, RLENGTH - 14), q, "/"); if (q[1] > 0 && q[1] != q[2]) ok = 0 }
    if (match(r, /needs documents [0-9]+\/[0-9]+/)) { split(substr(r, RSTART + 16, RLENGTH - 16), q, "/"); if (q[1] > 0 && q[1] != q[2]) ok = 0 }
    exit !ok
  }'
}

bench_archives() {
  archives_corpus
  local root="$work/archives/tree" key keyword type
  type=$(info archives type)
  note "archives: $(info archives archives) archives, $(info archives members) members ($(info archives member_bytes) bytes expanded, $(info archives archive_bytes) bytes on disk); type '$type'"
  for key in ascii chinese; do
    keyword=$(info archives "${key}_keyword")
    local -a kop peer
    mapfile -d '' kop < <(kopsou_search archives --type "$type" --keyword "$keyword" "$root")
    # ugrep reads zip, tar, cpio and the compressed files; the type's globs
    # apply to the members and to compressed files (notes.txt.gz).
    peer=(ugrep -r -z -l -i -F -g '*.txt,*.txt.*,*.docx' "$keyword" "$root")
    "${kop[@]}" >"$results/archives-$key-kopsou.out" 2>"$results/archives-$key-kopsou.err" || true
    "${peer[@]}" >"$results/archives-$key-ugrep.out" 2>/dev/null || true
    local kop_found peer_found
    kop_found=$(archives_found "$results/archives-$key-kopsou.out" "$root" "$key")
    peer_found=$(archives_found "$results/archives-$key-ugrep.out" "$root" "$key" ugrep)
    archives_differences "$results/archives-$key-kopsou.out" "$root" "$key" "$results/archives-$key-kopsou"
    note "archives-$key: keyword '$keyword'; found/planted: kopsou $kop_found"
    note "archives-$key: found/planted: ugrep $peer_found"
    note "archives-$key: kopsou's standard error: $(wc -l <"$results/archives-$key-kopsou.err" | tr -d ' ') lines (archives not read to their end)"
    local tk tp r v kop_true peer_true
    # Through a pipe: with -l and its output on /dev/null, ugrep may stop at
    # the first hit.
    local output_pipe=1
    tk=$(median "archives-$key-kopsou" "${kop[@]}")
    local ignore_status=1
    tp=$(median "archives-$key-ugrep" "${peer[@]}")
    unset ignore_status
    r=$(ratio "$tk" "$tp")
    v=$(verdict at_most "$r" 0.80)
    # True hits: the planted ones found, whatever they need.
    kop_true=$(LC_ALL=C comm -12 "$results/archives-$key-kopsou-planted.txt" "$results/archives-$key-kopsou-found.txt" | wc -l)
    peer_true=$(awk -F '[ /]' '{ print $1 }' <<<"$peer_found")
    peer_true=$((peer_true + $(sed -n 's/.*needs nesting \([0-9]*\).*needs documents \([0-9]*\).*/\1 + \2/p' <<<"$peer_found")))
    note "archives-$key: true hits: kopsou $kop_true, ugrep $peer_true"
    ((kop_true >= peer_true)) || v="FAIL(hits)"
    if ! archives_verdict "$kop_found"; then
      v="FAIL(found)"
      note "archives-$key: kopsou did not find exactly the planted hits: see $results/archives-$key-kopsou-missing.txt and -unplanted.txt"
    fi
    row "archives-$key" "$tk" "$tp" "$r" "<= 0.80" "$v"
  done
}

# Trees without archives: the members of archives cost nothing there.
bench_archives_none() {
  corpus names
  corpus content
  local names_root="$work/names/tree" content_root="$work/content/tree" keyword
  keyword=$(info content ascii_keyword)
  local -a with without
  local name
  for name in names content-ascii; do
    if [[ $name == names ]]; then
      mapfile -d '' with < <(kopsou_search names --type '*.txt' "$names_root")
      mapfile -d '' without < <(kopsou_search names --no-archives --type '*.txt' "$names_root")
    else
      mapfile -d '' with < <(kopsou_search content --type '*.txt' --keyword "$keyword" "$content_root")
      mapfile -d '' without < <(kopsou_search content --no-archives --type '*.txt' --keyword "$keyword" "$content_root")
    fi
    # The two take turns for three rounds; the median of the round medians
    # counts.
    local -a tw=() two=()
    local round
    for round in 1 2 3; do
      tw+=("$(median "archives-none-$name-with-$round" "${with[@]}")")
      two+=("$(median "archives-none-$name-without-$round" "${without[@]}")")
    done
    local mw mwo r
    mw=$(median_of "${tw[@]}")
    mwo=$(median_of "${two[@]}")
    r=$(ratio "$mw" "$mwo")
    note "archives-none-$name: default threads, archives searched against --no-archives: ${tw[*]} / ${two[*]}"
    row "archives-none-$name" "$mw" "$mwo" "$r" "<= 1.03" "$(verdict at_most "$r" 1.03)"
  done
}
