#!/usr/bin/env bash
# Takes the screenshot of the history of 搜索位置 with the real window program
# under Xvfb: locations remembered from earlier runs, one of them a GBK-named
# folder, listed by Down in the box.
#
#   docs/screenshots/location_history_screenshot.sh [BUILD]
#
# BUILD is the build folder (build/ unless given), with the program and its
# window module built. Needs xvfb-run, xdotool and ImageMagick's import.
# Writes location-history.png beside this script.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here/window_under_xvfb.sh"

if inside_display "$@"; then
  # 搜索位置 in client coordinates of the stored layout: the top panel at
  # (6, 12), the box at (112, 8) in it.
  xdotool mousemove 200 30 click 1
  xdotool key Down
  sleep 2
  import -window root -crop 700x330+0+0 "$here/location-history.png"
  exit 0
fi

make_work_folder "${1:-}"
mkdir -p "$work/config/kopsou" "$work/data" "$work/cache"

# The settings store as three searches leave it: the GBK name's bytes (旧档案)
# are kept as they are.
cat >"$work/config/kopsou/window.ini" <<'INI'
[History]
Location\01=@ByteArray(/home/user/\xbe\xc9\xb5\xb5\xb0\xb8)
Location\02=@ByteArray(/home/user/docs)
Location\03=@ByteArray(/srv/share/reports)
INI

XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" \
  xvfb-run -a -s "-screen 0 1024x768x24" "${BASH_SOURCE[0]}" --inside-display "$build" "$work"
echo "wrote $here/location-history.png"
