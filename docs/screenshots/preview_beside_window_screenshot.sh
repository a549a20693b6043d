#!/usr/bin/env bash
# Takes preview-beside-window.png with the real window program under Xvfb
# and a window manager (openbox), so that both windows have their frames:
# the search window stands right of the screen's middle, a search for 预算
# lists a GBK text file, its line is selected and Space opens the preview,
# which goes to the window's left, where the screen has room for it.
#
#   docs/screenshots/preview_beside_window_screenshot.sh [BUILD]
#
# BUILD is the build folder (build/ unless given), with the program and its
# window module built. Needs xvfb-run, openbox, xdotool, ImageMagick's import
# and convert, and iconv. Writes preview-beside-window.png beside this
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
  xdotool windowmove "$window" 880 60
  sleep 1
  # Client coordinates of the stored layout: the location and keyword
  # boxes, 全面搜索, the list's first line.
  type_into 278 30 "$work/tree"
  type_into 268 102 "预算"
  xdotool mousemove --window "$window" 570 88 click 1
  sleep 2
  xdotool mousemove --window "$window" 104 191 click 1
  sleep 1
  xdotool key space
  sleep 2
  import -window root "$work/screen.png"
  # Both windows with their frames.
  convert "$work/screen.png" -crop 1246x540+305+55 +repage "$here/preview-beside-window.png"
  exit 0
fi

make_work_folder "${1:-}"
mkdir -p "$work/tree/会议" "$work/config" "$work/data"
iconv -f UTF-8 -t GBK >"$work/tree/会议/第三季度会议记录.txt" <<'TEXT'
二〇二四年第三季度工作会议记录
时间：九月十二日下午两点
地点：三楼会议室
出席：各部门负责人
一、上季度工作回顾
各部门汇报了主要工作进展，整体完成情况良好。
二、本季度预算安排
财务部提出本季度预算比上季度增加百分之十，主要用于新产品研发。
三、下一步工作
请各部门在月底前提交详细计划，预算表随计划一并提交。
TEXT

# Settings and folder caches of this run alone: the preview opens at its
# first place, beside the search window.
XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" \
  xvfb-run -a -s "-screen 0 1600x900x24" "${BASH_SOURCE[0]}" --inside-display "$build" "$work"
echo "wrote $here/preview-beside-window.png"
