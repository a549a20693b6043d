# Sourced by the screenshot scripts beside it: the build and a work folder
# outside the display, the real window program inside it.

# Sets $build to the build folder (BUILD, else build/ at the top) and $work
# to a fresh work folder, removed at exit.
make_work_folder() {  # TOP [BUILD]
  build=$(cd "${2:-$1/build}" && pwd)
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
