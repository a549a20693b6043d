#!/usr/bin/env bash
# Takes the preview's screenshots with the real window program under Xvfb:
# a search for 预算 in a GBK text file and in a PDF, the first line
# selected, Space; each picture shows the search window and the preview
# beside it, the keyword highlighted.
#
#   docs/screenshots/preview_screenshots.sh [BUILD]
#
# BUILD is the build folder (build/ unless given), with the program, its
# window module and its reader built. Needs xvfb-run, xdotool, ImageMagick's
# import and convert, iconv and python3. Writes preview-gbk-text.png and
# preview-pdf-hit.png beside this script.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here/window_under_xvfb.sh"

if inside_display "$@"; then
  # The window is at the screen's corner, so the preview fits beside it.
  # Client coordinates of the stored layout: the location and keyword
  # boxes, the pattern's box, 全面搜索, the list's first line.
  type_into() {  # X Y TEXT
    xdotool mousemove "$1" "$2" click 1
    xdotool key ctrl+a
    # One character at a time: xdotool maps a spare key to each Chinese
    # character in turn, and a quick second mapping can overtake the first.
    local text=$3 i
    for ((i = 0; i < ${#text}; i++)); do
      xdotool type "${text:i:1}"
      sleep 0.1
    done
  }
  search() {  # PATTERN
    type_into 278 30 "$work/tree"
    type_into 188 70 "$1"
    type_into 268 102 "预算"
    xdotool mousemove 570 88 click 1
    sleep 2
    xdotool mousemove 104 191 click 1
    sleep 1
  }
  shoot() {  # NAME
    sleep 2
    import -window root "$work/screen.png"
    # The search window and the preview beside it.
    convert "$work/screen.png" -crop 1232x502+0+0 +repage "$here/$1"
  }
  search '*.txt'
  xdotool key space
  shoot preview-gbk-text.png
  search '*.pdf'
  shoot preview-pdf-hit.png
  exit 0
fi

make_work_folder "${1:-}"
mkdir -p "$work/tree/会议" "$work/tree/报告" "$work/config" "$work/data"

# A meeting's minutes in GBK, as an older editor saves them.
iconv -f UTF-8 -t GBK >"$work/tree/会议/第三季度会议记录.txt" <<'EOF'
二〇二四年第三季度工作会议记录
时间：九月十二日下午两点
地点：三楼会议室
出席：各部门负责人
一、上季度工作回顾
各部门汇报了主要工作进展，整体完成情况良好。
二、本季度预算安排
财务部提出本季度预算比上季度增加百分之十，主要用于新产品研发。
三、下一步工作
请各部门在月底前提交详细计划。
EOF
printf '会议通知：请准时参加。\n' >"$work/tree/会议/通知.txt"

# A PDF whose text holds the keyword on page 2: each character one glyph of
# a font whose ToUnicode map gives the character back.
python3 - "$work/tree/报告/研发进度报告.pdf" <<'EOF'
import sys
pages = [
    "研发进度报告\n第一部分：项目概况\n本报告汇总新产品的研发进度。",
    "第二部分：经费\n本年度研发预算为三百万元，已使用一百二十万元。\n剩余经费将用于测试和试产。",
]
glyphs = {}
contents = []
for text in pages:
    content = "BT /F1 14 Tf 72 720 Td 20 TL <"
    for c in text:
        if c == "\n":
            content += "> Tj T* <"
            continue
        glyphs.setdefault(c, len(glyphs) + 1)
        content += "%04X" % glyphs[c]
    contents.append(content + "> Tj ET\n")
cmap = ("/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
        "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
        "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n")
cmap += "%d beginbfchar\n" % len(glyphs)
for c, g in glyphs.items():
    cmap += "<%04X> <%s>\n" % (g, c.encode("utf-16-be").hex().upper())
cmap += "endbfchar\nendcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n"
stream = lambda data: "<< /Length %d >>\nstream\n%s\nendstream" % (len(data.encode()), data)
first = 7
kids = " ".join("%d 0 R" % (first + 2 * i) for i in range(len(pages)))
objects = [
    "<< /Type /Catalog /Pages 2 0 R >>",
    "<< /Type /Pages /Kids [%s] /Count %d >>" % (kids, len(pages)),
    "<< /Type /Font /Subtype /Type0 /BaseFont /Shot /Encoding /Identity-H"
    " /DescendantFonts [4 0 R] /ToUnicode 5 0 R >>",
    "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Shot /CIDSystemInfo"
    " << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor 6 0 R /DW 1000 >>",
    stream(cmap),
    "<< /Type /FontDescriptor /FontName /Shot /Flags 4 /FontBBox [0 0 1000 1000]"
    " /ItalicAngle 0 /Ascent 1000 /Descent 0 /CapHeight 1000 /StemV 80 >>",
]
for i, content in enumerate(contents):
    objects.append("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R"
                   " >> >> /Contents %d 0 R >>" % (first + 2 * i + 1))
    objects.append(stream(content))
out = b"%PDF-1.4\n"
offsets = []
for n, body in enumerate(objects, 1):
    offsets.append(len(out))
    out += ("%d 0 obj\n%s\nendobj\n" % (n, body)).encode()
xref = len(out)
out += ("xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)).encode()
for offset in offsets:
    out += ("%010d 00000 n \n" % offset).encode()
out += ("trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)).encode()
open(sys.argv[1], "wb").write(out)
EOF

# Settings and folder caches of this run alone: the preview opens at its
# first place, beside the search window.
XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" \
  xvfb-run -a -s "-screen 0 1280x1024x24" "${BASH_SOURCE[0]}" --inside-display "$build" "$work"
echo "wrote $here/preview-gbk-text.png and $here/preview-pdf-hit.png"
