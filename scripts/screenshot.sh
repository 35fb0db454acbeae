#!/usr/bin/env bash
# Starts the desktop program under Xvfb with a Japanese font and a few sample
# destinations, and saves PNGs for review by eye: the main window, the main
# window with its menu open, the about box, and every dialog.
# Usage: scripts/screenshot.sh [OUTPUT_FOLDER]   (default: build/screenshots)
# Needs: xvfb, x11-utils (xwininfo), imagemagick (import), xdotool,
# fonts-ipafont-gothic or fonts-noto-cjk.
set -euo pipefail
cd "$(dirname "$0")/.."

out=${1:-build/screenshots}
program=${VARNHOLT_PROGRAM:-build/bin/varnholt}
[[ -x $program ]] || { echo "screenshot.sh: $program is missing; run scripts/build.sh first" >&2; exit 1; }
for tool in Xvfb xwininfo import xdotool fc-list; do
  command -v "$tool" >/dev/null || { echo "screenshot.sh: $tool is missing; run scripts/install-deps.sh screenshot" >&2; exit 1; }
done
fc-list :lang=ja family | grep -qiE 'IPAGothic|Noto Sans CJK JP' ||
  { echo "screenshot.sh: no Japanese font (IPAGothic or Noto Sans CJK JP) found" >&2; exit 1; }
mkdir -p "$out"

scratch=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

# A data folder of its own, with destinations to show.
data="$scratch/share/Travik/pelsund"
mkdir -p "$data" "$scratch/run"
chmod 700 "$scratch/share" "$scratch/run"
cat >"$data/dest.conf" <<'EOF'
TOTAL=4
[0]
NAME=山田太郎
URL=https://www.example.jp/yamada/key.txt
[1]
NAME=株式会社トラヴィク 営業部
URL=https://travik.example.jp/sales.key
[2]
NAME=田中花子（自宅）
URL=http://hanako.example.jp/pub.key
[3]
NAME=Bob Smith
URL=https://bob.example.com/bob.key
EOF

# Xvfb on the first free display; it writes the number when it is ready.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$scratch/display" 2>"$scratch/xvfb.log" &
pids+=($!)
for _ in $(seq 100); do [[ -s $scratch/display ]] && break; sleep 0.1; done
[[ -s $scratch/display ]] || { echo "screenshot.sh: Xvfb did not start" >&2; cat "$scratch/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$scratch/display")"

XDG_DATA_HOME="$scratch/share" XDG_RUNTIME_DIR="$scratch/run" QT_QPA_PLATFORM=xcb LANG=C.UTF-8 \
  "$program" 2>"$scratch/program.log" &
pids+=($!)

# The id of the top-level window with this exact title ("" when none).
window_id() {
  xwininfo -root -tree 2>/dev/null | awk -v name="\"$1\"" 'index($0, name) { print $1; exit }'
}
wait_window() {
  local id=""
  for _ in $(seq 150); do
    id=$(window_id "$1")
    [[ -n $id ]] && { echo "$id"; return 0; }
    sleep 0.1
  done
  echo "screenshot.sh: no window \"$1\" appeared" >&2
  cat "$scratch/program.log" >&2
  return 1
}
# Absolute position and size of a window as WxH+X+Y.
geometry() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
    /Width:/ { w = $NF } /Height:/ { h = $NF } END { printf "%dx%d+%d+%d", w, h, x, y }'
}

main=$(wait_window "Varnholt")
sleep 1  # first paint
import -window "$main" "$out/main-window.png"
echo "saved $out/main-window.png"

# Open the menu with a click on its title, then shoot the screen where the
# window is (the menu is a window of its own, drawn over it).
xdotool mousemove --window "$main" 30 10 click 1
sleep 1
import -window root -crop "$(geometry "$main")" +repage "$out/main-window-menu.png"
echo "saved $out/main-window-menu.png"

# The about box from the menu's last entry.
xdotool key --clearmodifiers a
about=$(wait_window "Varnholtのバージョン情報")
sleep 1
import -window "$about" "$out/about.png"
echo "saved $out/about.png"

# Every dialog, built with sample data by the test tool, on the same display.
shots=${VARNHOLT_DIALOG_SHOTS:-build/bin/ui_dialog_shots}
if [[ -x $shots ]]; then
  XDG_DATA_HOME="$scratch/share" XDG_RUNTIME_DIR="$scratch/run" QT_QPA_PLATFORM=xcb LANG=C.UTF-8 "$shots" "$out"
fi
