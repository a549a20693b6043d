#!/usr/bin/env bash
# Installs the build into a temporary prefix, as `cmake --install` does for a
# package, and checks what a desktop finds there: exactly the files it needs,
# a valid menu entry, icons of their stated sizes, a manual page that groff
# reads without warnings and that names every option of `kopsou --help`, and a
# program that searches and loads its window module from where it lies.
#
# usage: install_test.sh CMAKE BUILD_FOLDER LIBDIR BUILD_TREE_PROGRAM
set -euo pipefail
cmake=$1 build=$2 libdir=$3 buildProgram=$4

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

"$cmake" --install "$build" --prefix "$prefix" >/dev/null

sizes=(16 22 24 32 48 64 96 128 256)
expected=(
  bin/kopsou
  "$libdir/kopsou/kopsou_window.so"
  "$libdir/kopsou/kopsou-reader"
  share/applications/kopsou.desktop
  share/icons/hicolor/scalable/apps/kopsou.svg
  share/man/man1/kopsou.1.gz
)
for size in "${sizes[@]}"; do expected+=("share/icons/hicolor/${size}x${size}/apps/kopsou.png"); done
diff <(printf '%s\n' "${expected[@]}" | sort) <(cd "$prefix" && find . -type f -printf '%P\n' | sort) ||
  fail "the installed files differ from the expected ones (< expected, > installed)"
[ -x "$prefix/bin/kopsou" ] || fail "bin/kopsou is not executable"

# The menu entry.
entry=$prefix/share/applications/kopsou.desktop
report=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate rejects the entry"
[ -z "$report" ] || fail "desktop-file-validate reports: $report"
for line in '[Desktop Entry]' 'Type=Application' 'Name=Kopsou' 'Name[zh_CN]=Qelvo文件搜索工具' \
  'Exec=kopsou' 'Icon=kopsou' 'Categories=Utility;FileTools;'; do
  grep -qxF -- "$line" "$entry" || fail "the entry lacks the line $line"
done
grep -qx 'Comment=[ -~]*' "$entry" || fail "the entry lacks an English comment"
grep -qx 'Comment\[zh_CN\]=.*[^ -~].*' "$entry" || fail "the entry lacks a Chinese comment"

# The icons: each PNG as large as its folder says, and a scalable SVG.
for size in "${sizes[@]}"; do
  png=$prefix/share/icons/hicolor/${size}x${size}/apps/kopsou.png
  [ -f "$png" ] || continue
  # The PNG signature, then the IHDR chunk with width and height (big endian).
  read -r -a header <<<"$(od -An -v -tu1 -N24 "$png" | tr '\n' ' ')"
  width=$(((header[16] << 24) | (header[17] << 16) | (header[18] << 8) | header[19]))
  height=$(((header[20] << 24) | (header[21] << 16) | (header[22] << 8) | header[23]))
  [ "${header[1]} ${header[2]} ${header[3]}" = "80 78 71" ] || fail "$png is not a PNG"
  [ "$width x $height" = "$size x $size" ] || fail "$png is $width x $height"
done
grep -q '<svg' "$prefix/share/icons/hicolor/scalable/apps/kopsou.svg" || fail "the SVG icon holds no <svg>"

# The manual page: no groff warnings, and every option that --help lists.
manual=$(gzip -dc "$prefix/share/man/man1/kopsou.1.gz")
warnings=$(printf '%s\n' "$manual" | groff -k -man -ww -z -Tutf8 2>&1) || fail "groff fails on the manual page"
[ -z "$warnings" ] || fail "groff warns about the manual page: $warnings"
rendered=$(printf '%s\n' "$manual" | groff -k -man -Tutf8 2>/dev/null | sed 's/.\x08//g')
options=$("$prefix/bin/kopsou" --help | grep -oE '(^|[[ ])--?[a-z0-9][a-z0-9-]*' | tr -d ' [' | sort -u)
[ -n "$options" ] || fail "kopsou --help names no options"
for option in $options; do
  grep -qF -- "$option" <<<"$rendered" || fail "the manual page does not mention $option"
done

# The installed program searches from where it lies.
help=$("$prefix/bin/kopsou" search --help) || fail "installed kopsou search --help fails"
grep -q '^Usage:' <<<"$help" || fail "installed kopsou search --help prints no usage"
mkdir -p "$work/tree/sub"
printf 'a needle in here\n' >"$work/tree/sub/hay.txt"
printf 'nothing\n' >"$work/tree/other.txt"
found=$("$prefix/bin/kopsou" search --type '*.txt' --keyword needle --data-dir "$work/data" "$work/tree") ||
  fail "installed kopsou search finds nothing"
[ "$found" = "$work/tree/sub/hay.txt" ] || fail "installed kopsou search prints: $found"

# ... and reads documents through the reader process installed beside the
# window module: the keyword is in the PDF's text only (a hex string), not
# in its raw bytes.
printf '%s\n' '%PDF-1.4' '1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj' \
  '2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj' \
  '3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >> endobj' \
  '4 0 obj << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> endobj' '5 0 obj << /Length 45 >> stream' \
  'BT /F1 12 Tf 72 720 Td <6E6565646C65> Tj ET' 'endstream endobj' 'trailer << /Root 1 0 R >>' '%%EOF' \
  >"$work/tree/doc.pdf"
found=$("$prefix/bin/kopsou" search --type '*.pdf' --keyword needle --data-dir "$work/data" "$work/tree") ||
  fail "installed kopsou search finds no document"
[ "$found" = "$work/tree/doc.pdf" ] || fail "installed kopsou search of documents prints: $found"

# Both the installed program and the one in the build tree load the window
# module: with a platform Qt does not know, the failure comes from Qt, which
# only the module loads.
ulimit -c 0
for program in "$prefix/bin/kopsou" "$buildProgram"; do
  message=$(cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=kopsou-no-such-platform \
    "$program" 2>&1 </dev/null) && fail "$program opens a window on a platform that does not exist"
  grep -qi 'platform plugin' <<<"$message" || fail "$program does not reach Qt: $message"
done

[ "$failures" -eq 0 ] || exit 1
echo "installed and checked in $prefix"
