#!/usr/bin/env bash
# Takes the screenshots of members of archives with the real window program
# under Xvfb and a window manager (openbox): a content search of a tree
# whose hits lie in a zip that keeps its names in GBK (no UTF-8 flag, as
# older Chinese zips do), in a tar.gz and in a zip inside that tar.gz,
# beside a plain file; each member is listed as its archive, "▸" and its
# path in the archive (a nested one with a "▸" for each level). The first
# line is then selected, and the status bar shows the member's own length
# and date (archive-member-lines.png); Space then opens the preview of that
# member beside the window (archive-member-preview.png).
#
#   docs/screenshots/archive_lines_screenshot.sh [BUILD]
#
# BUILD is the build folder (build/ unless given), with the program, its
# window module and the document reader built. Needs xvfb-run, openbox,
# xdotool, python3 and ImageMagick's import and convert. Writes
# archive-member-lines.png and archive-member-preview.png beside this
# script.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here/window_under_xvfb.sh"

if [[ ${1:-} == --inside-display ]]; then
  build=$2 work=$3
  openbox >"$work/openbox.log" 2>&1 &
  manager=$!
  sleep 1
  start_window "$build" "$work"
  trap 'kill $app $manager 2>/dev/null || true' EXIT
  xdotool windowmove "$window" 760 60
  sleep 1
  # Client coordinates of the stored layout: the top panel at (6, 12); in it
  # 搜索位置 at (112, 8), 文件类型 at (112, 48), 关键词 at (112, 80) and
  # 全面搜索 at (516, 58); the list's first line below the panel.
  type_into 200 30 "$work/tree"
  type_into 180 70 '*.txt'
  type_into 200 102 '预算'
  xdotool mousemove --window "$window" 570 88 click 1
  sleep 3
  xdotool mousemove --window "$window" 104 191 click 1
  sleep 1
  import -window "$window" "$here/archive-member-lines.png"
  xdotool key space
  sleep 2
  import -window root "$work/screen.png"
  # Both windows with their frames.
  convert "$work/screen.png" -crop 1440x560+0+55 +repage "$here/archive-member-preview.png"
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
# A zip of older drafts, kept inside the tar.gz.
drafts = io.BytesIO()
with zipfile.ZipFile(drafts, "w", zipfile.ZIP_DEFLATED) as archive:
    info = zipfile.ZipInfo("预算初稿.txt", time.localtime(moment - 86400 * 90)[:6])
    info.compress_type = zipfile.ZIP_DEFLATED
    archive.writestr(info, "预算初稿，待修改。\n".encode("utf-8"))

with tarfile.open(os.path.join(root, "项目备份.tar.gz"), "w:gz") as archive:
    for name, text in [("项目/预算草案.txt", "预算草案第二稿。\n" * 40), ("项目/进度.txt", "进度正常。\n"),
                       ("项目/旧稿.zip", drafts.getvalue())]:
        body = text if isinstance(text, bytes) else text.encode("utf-8")
        info = tarfile.TarInfo(name)
        info.size = len(body)
        info.mtime = moment - 86400 * 30
        archive.addfile(info, io.BytesIO(body))

with open(os.path.join(root, "说明", "预算说明.txt"), "w", encoding="utf-8") as out:
    out.write("预算说明：见压缩包内的报告。\n")
PY

XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" \
  xvfb-run -a -s "-screen 0 1600x900x24" "${BASH_SOURCE[0]}" --inside-display "$build" "$work"
echo "wrote $here/archive-member-lines.png and $here/archive-member-preview.png"
