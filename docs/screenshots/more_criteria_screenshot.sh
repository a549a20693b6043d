#!/usr/bin/env bash
# Takes the screenshot of the dialog 更多条件 with the real window program
# under Xvfb: the window with its criteria remembered from an earlier run,
# 更多... pressed, the dialog shown beside the window.
#
#   docs/screenshots/more_criteria_screenshot.sh [BUILD]
#
# BUILD is the build folder (build/ unless given), with the program and its
# window module built. Needs xvfb-run, xdotool and ImageMagick's import and
# convert. Writes more-criteria-dialog.png beside this script.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here/window_under_xvfb.sh"

if inside_display "$@"; then
  # 更多... in client coordinates of the stored layout: the top panel at
  # (6, 12), the button at (272, 47) in it, 75 x 23.
  xdotool mousemove 315 70 click 1
  dialog=$(xdotool search --sync --name '更多条件' | head -n 1)
  # Off the window, which would otherwise show black where the dialog hid it.
  xdotool windowmove "$dialog" 700 0
  sleep 2
  # The window and the dialog side by side, on a grey ground: the display
  # has no window manager to draw frames that would tell one from the other.
  import -window "$window" "$work/window.png"
  import -window "$dialog" "$work/dialog.png"
  convert "$work/window.png" -size 12x1 xc:'#b0b0b0' "$work/dialog.png" -background '#b0b0b0' \
    -gravity North +append "$here/more-criteria-dialog.png"
  exit 0
fi

make_work_folder "${1:-}"
mkdir -p "$work/config/kopsou" "$work/data" "$work/cache"

# Criteria as the dialog's 确定 leaves them in the settings store: a value
# holding ";" is quoted.
cat >"$work/config/kopsou/window.ini" <<'INI'
[MoreCriteria]
Exclude="@ByteArray(.git;node_modules;*.bak)"
MinSizeBytes=@ByteArray(10240)
MaxSizeBytes=@ByteArray()
ModifiedBefore=@ByteArray(1)
ModifiedBeforeDay=@ByteArray(2024-07-15)
WholeWord=@ByteArray(1)
MatchCase=@ByteArray(0)
RegularExpression=@ByteArray(0)
Pinyin=@ByteArray(0)
NoHidden=@ByteArray(1)
INI

XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" \
  xvfb-run -a -s "-screen 0 1600x1024x24" "${BASH_SOURCE[0]}" --inside-display "$build" "$work"
echo "wrote $here/more-criteria-dialog.png"
