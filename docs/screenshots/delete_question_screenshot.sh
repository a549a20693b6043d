#!/usr/bin/env bash
# Takes the screenshot of the question 删除 asks with the real window program
# under Xvfb: a search of a small tree, the first line selected, 删除
# pressed, the question shown over the window.
#
#   docs/screenshots/delete_question_screenshot.sh [BUILD]
#
# BUILD is the build folder (build/ unless given), with the program and its
# window module built. Needs xvfb-run, xdotool and ImageMagick's import and
# convert. Writes delete-question.png beside this script.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here/window_under_xvfb.sh"

if inside_display "$@"; then
  # Client coordinates of the stored layout: the location box, 全面搜索, the
  # list's first line, and 删除 in the lower panel as the resize rule
  # places it.
  xdotool mousemove 278 30 click 1
  xdotool key ctrl+a
  xdotool type "$work/tree"
  xdotool mousemove 570 88 click 1
  sleep 2
  xdotool mousemove 104 191 click 1
  sleep 1
  xdotool mousemove 566 436 click 1
  question=$(xdotool search --sync --name '提问' | head -n 1)
  # Over the window's middle, as a window manager would centre it.
  xdotool windowmove "$question" 150 190
  sleep 2
  import -window root "$work/screen.png"
  convert "$work/screen.png" -crop 661x502+0+0 +repage "$here/delete-question.png"
  exit 0
fi

make_work_folder "${1:-}"
mkdir -p "$work/tree/报告" "$work/config" "$work/data" "$work/cache"
printf '下周的工作安排。\n' >"$work/tree/工作计划.txt"
printf '三楼会议室，各部门负责人出席。\n' >"$work/tree/会议记录.txt"
printf '本年度工作总结。\n' >"$work/tree/报告/年度总结.txt"

XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" \
  xvfb-run -a -s "-screen 0 1280x1024x24" "${BASH_SOURCE[0]}" --inside-display "$build" "$work"
echo "wrote $here/delete-question.png"
