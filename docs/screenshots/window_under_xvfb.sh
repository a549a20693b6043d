# Sourced by the screenshot scripts beside it: the build and a work folder
# outside the display, the real window program inside it. Each script runs
# itself again under xvfb-run with --inside-display BUILD WORK.

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

# Sets $build to the build folder (BUILD, else build/ at the top) and $work
# to a fresh work folder, removed at exit.
make_work_folder() {  # [BUILD]
  build=$(cd "${1:-$top/build}" && pwd)
  work=$(mktemp -d /tmp/kopsou-shots-XXXXXX)
  trap 'rm -rf "$work"' EXIT
}

# Starts the window program of BUILD (its log in WORK), ended at exit, and
# moves its window to the screen's corner; sets $window.
start_window() {  # BUILD WORK
  "$1/app/kopsou" >"$2/kopsou.log" 2>&1 &
  app=$!
  trap 'kill $app 2>/dev/null || true' EXIT
  window=$(xdotool search --sync --name 'Qelvo文件搜索工具' | head -n 1)
  xdotool windowmove "$window" 0 0
  sleep 1
}

# True when the script runs inside the display: then sets $build and $work
# from its arguments and starts the window (start_window).
inside_display() {  # ARGUMENTS...
  [[ ${1:-} == --inside-display ]] || return 1
  build=$2 work=$3
  start_window "$build" "$work"
}

# Types TEXT into the window's box at client coordinates X, Y, replacing
# what it held.
type_into() {  # X Y TEXT
  xdotool mousemove --window "$window" "$1" "$2" click 1
  xdotool key ctrl+a
  sleep 0.3
  # One character at a time: xdotool maps a spare key to each Chinese
  # character in turn, and a quick second mapping can overtake the first.
  local text=$3 i
  for ((i = 0; i < ${#text}; i++)); do
    xdotool type --delay 200 "${text:i:1}"
    sleep 0.8
  done
}
