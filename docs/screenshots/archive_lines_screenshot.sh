#!/usr/bin/env bash
# Takes the screenshot of members of archives in the result list with the
# real window program under Xvfb: a content search of a tree whose hits lie
# in a zip that keeps its names in GBK (no UTF-8 flag, as older Chinese
# zips do) and in a tar.gz, beside a plain file; each member is listed as
# its archive, "▸" and its path in the archive. The first line is then
# selected, and the status bar shows the member's own length and date.
#
#   docs/screenshots/archive_lines_screenshot.sh [BUILD]
#
# BUILD is the build folder (build/ unless given), with the program, its
# window module and the document reader built. Needs xvfb-run, xdotool,
# python3 and ImageMagick's import. Writes archive-member-lines.png beside
# this script.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here/window_under_xvfb.sh"

if inside_display "$@"; then
  # Client coordinates of the stored layout: the top panel at (6, 12); in it
  # 搜索位置 at (112, 8), 文件类型 at (112, 48), 关键词 at (112, 80) and
  # 全面搜索 at (516, 58); the list's first line below the panel.
  xdotool mousemove 200 30 click 1 key ctrl+a type "$work/tree"
  xdotool mousemove 180 70 click 1 key ctrl+a type '*.txt'
  xdotool mousemove 200 102 click 1 type '预算'
  xdotool mousemove 570 88 click 1
  sleep 3
  xdotool mousemove 104 191 click 1
  sleep 1
  import -window "$window" "$here/archive-member-lines.png"
  exit 0
fi

make_work_folder "${1:-}"
mkdir -p "$work/config" "$work/data" "$work/cache"
python3 - "$work/tree" <<'PY'
import io, os, sys, tarfile, time, zipfile

root = sys.argv[1]
os.makedirs(os.path.join(root, "说明"), exist_ok=True)
moment = time.mktime((2024, 3, 5, 9, 30, 0, 0, 0, -1))

# A zip whose names are GBK bytes with no UTF-8 flag: written under ASCII
# stand-ins of the same length, which are then replaced by the GBK bytes in
# the local headers and the central directory alike.
members = [
    ("报告.txt", "2024年度预算报告：各部门预算汇总。\n"),
    ("会议纪要/三月.txt", "三月会议纪要：讨论下季度预算。\n"),
    ("通讯录.txt", "各部门联系人。\n"),
]
stand_ins = {}
data = io.BytesIO()
with zipfile.ZipFile(data, "w", zipfile.ZIP_DEFLATED) as archive:
    for number, (name, text) in enumerate(members):
        gbk = name.encode("gbk")
        stand_in = ("%02d" % number).encode() + b"#" * (len(gbk) - 2)
        stand_ins[stand_in] = gbk
        info = zipfile.ZipInfo(stand_in.decode(), time.localtime(moment)[:6])
        info.compress_type = zipfile.ZIP_DEFLATED
        archive.writestr(info, text.encode("utf-8"))
packed = data.getvalue()
for stand_in, gbk in stand_ins.items():
    assert packed.count(stand_in) == 2
    packed = packed.replace(stand_in, gbk)
with open(os.path.join(root, "2023年资料.zip"), "wb") as out:
    out.write(packed)

# A tar.gz with UTF-8 names, as tar keeps them.
with tarfile.open(os.path.join(root, "项目备份.tar.gz"), "w:gz") as archive:
    for name, text in [("项目/预算草案.txt", "预算草案第二稿。\n" * 40), ("项目/进度.txt", "进度正常。\n")]:
        body = text.encode("utf-8")
        info = tarfile.TarInfo(name)
        info.size = len(body)
        info.mtime = moment - 86400 * 30
        archive.addfile(info, io.BytesIO(body))

with open(os.path.join(root, "说明", "预算说明.txt"), "w", encoding="utf-8") as out:
    out.write("预算说明：见压缩包内的报告。\n")
PY

XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" \
  xvfb-run -a -s "-screen 0 1024x768x24" "${BASH_SOURCE[0]}" --inside-display "$build" "$work"
echo "wrote $here/archive-member-lines.png"
