#!/usr/bin/env bash
# Takes the screenshot of a stopped search with the real window program under
# Xvfb: a content search of a tree of many files started with 全面搜索,
# stopped with 停止 part way; the status bar then reads "已停止,找到文件N个,
# 耗时：S秒" over the partial list.
#
#   docs/screenshots/stopped_summary_screenshot.sh [BUILD]
#
# BUILD is the build folder (build/ unless given), with the program and its
# window module built. Needs xvfb-run, xdotool, python3 and ImageMagick's
# import. Writes stopped-summary.png beside this script.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here/window_under_xvfb.sh"

if inside_display "$@"; then
  # Client coordinates of the stored layout: the top panel at (6, 12); in it
  # 搜索位置 at (112, 8), 文件类型 at (112, 48), 关键词 at (112, 80), 全面搜索
  # at (516, 58) and 停止 at (515, 100).
  xdotool mousemove 200 30 click 1 key ctrl+a type "$work/projects"
  xdotool mousemove 180 70 click 1 key ctrl+a type '*.txt'
  xdotool mousemove 200 102 click 1 type 'Q4-2026'
  xdotool mousemove 570 88 click 1
  # Long enough for some hundred lines, far too short for the whole tree.
  sleep "${STOP_AFTER:-0.4}"
  xdotool mousemove 570 131 click 1
  sleep 1
  import -window "$window" "$here/stopped-summary.png"
  exit 0
fi

make_work_folder "${1:-}"
mkdir -p "$work/config" "$work/data" "$work/cache"
# 200 folders of 300 text files each; every fifth file holds the keyword,
# the rest 8 KiB of other text, so that the search reads for a while.
python3 - "$work/projects" <<'PY'
import os, sys
root = sys.argv[1]
filler = ("会议纪要 项目进度 " * 1000).encode("utf-8")[:8192]
for f in range(200):
    folder = os.path.join(root, "部门%02d" % (f // 10), "小组%02d" % (f % 10))
    os.makedirs(folder, exist_ok=True)
    for i in range(300):
        text = "Q4-2026 第四季度报告\n".encode("utf-8") if i % 5 == 0 else filler
        with open(os.path.join(folder, "文档%03d.txt" % i), "wb") as out:
            out.write(text)
PY

XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" \
  xvfb-run -a -s "-screen 0 1024x768x24" "${BASH_SOURCE[0]}" --inside-display "$build" "$work"
echo "wrote $here/stopped-summary.png"
