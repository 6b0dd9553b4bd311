#!/usr/bin/env bash
# Pictures of the window for the documentation, taken as an operator works:
# the built dbfcheck runs on a virtual X server (Xvfb) and is driven from
# outside with xdotool (clicks, the path typed into the file dialog, keys);
# ImageMagick's import takes each picture. The program itself knows nothing
# of this. Every run works on copies of the sample tables.
#   scripts/screenshot.sh [BUILD] [OUTPUT_DIR]
# Defaults: build, docs. Writes screenshot.png (the review of a faulty field
# with the details grid), long-memo.png (a faulty memo: the fault in view in
# the label and the edit), refused-correction.png (an impossible date
# refused at the write-back, the error box over the window) and
# file-dialog.png (the file dialog with a table named in Windows 1251 bytes,
# listed below the dialog's own list).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$ROOT/scripts/lib.sh"
BUILD=${1:-${BUILD:-$ROOT/build}}
OUT=${2:-$ROOT/docs}

BUILD=$(cd "$BUILD" && pwd)
BIN=$BUILD/dbfcheck
[[ -x $BIN ]] || { echo "screenshot: $BIN not built" >&2; exit 1; }
ensure_packages xvfb xdotool imagemagick fonts-dejavu-core
mkdir -p "$OUT"
OUT=$(cd "$OUT" && pwd)

# A fixed folder keeps the path shown in the pictures the same from run to run.
WORK=${TMPDIR:-/tmp}/dbfcheck-screenshot
rm -rf "$WORK"
mkdir -p "$WORK"

XVFB_PID="" APP_PID=""
cleanup() {
  [[ -n $APP_PID ]] && kill "$APP_PID" 2>/dev/null || true
  [[ -n $XVFB_PID ]] && kill "$XVFB_PID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

# A display of its own: -noreset keeps the server up between the program's
# runs; 96 dpi gives the window its layout at 0.8 of the 120 dpi sizes.
exec {fd}<> <(:)
Xvfb -displayfd "$fd" -noreset -nolisten tcp -screen 0 1024x768x24 -dpi 96 >"$WORK/xvfb.log" 2>&1 &
XVFB_PID=$!
read -r -t 20 -u "$fd" DISPLAY_NO || { echo "screenshot: Xvfb did not start" >&2; exit 1; }
exec {fd}<&-
export DISPLAY=:$DISPLAY_NO
unset WAYLAND_DISPLAY QT_QPA_PLATFORM

SCALE_NUM=4 SCALE_DEN=5  # 96 / 120
# at X Y: the screen point of a layout point (120 dpi) in the main window.
at() { echo $((WIN_X + $1 * SCALE_NUM / SCALE_DEN)) $((WIN_Y + $2 * SCALE_NUM / SCALE_DEN)); }
# Centres of the controls, in the layout's pixels (P1 and Panel3 start at 55).
BUTTON1=(16 11) BTN=(80 37) EDIT=(106 119) FIX=(247 119) NEXT=(328 119) MORE=(423 118)

click() { xdotool mousemove $(at "$1" "$2") click 1; sleep 0.3; }

windows() { xdotool search --onlyvisible --class dbfcheck 2>/dev/null || true; }

# Waits until the program shows n windows (the main window, a dialog, a box).
wait_windows() {
  local n=$1 i
  for ((i = 0; i < 100; i++)); do
    (($(windows | wc -l) == n)) && { sleep 0.3; return 0; }
    sleep 0.1
  done
  echo "screenshot: expected $n window(s) on $DISPLAY; the program said:" >&2
  cat "$WORK/app.log" >&2
  exit 1
}

start_program() {
  (cd "$WORK" && exec env LANG=C.UTF-8 "$BIN") >"$WORK/app.log" 2>&1 &
  APP_PID=$!
  wait_windows 1
  eval "$(xdotool getwindowgeometry --shell "$(windows | head -1)")"
  WIN_X=$X WIN_Y=$Y
}

stop_program() {
  kill "$APP_PID" 2>/dev/null || true
  wait "$APP_PID" 2>/dev/null || true
  APP_PID=""
}

# Chooses a table as the operator does: "...", the path typed into the
# dialog's name field, Enter.
choose() {
  click "${BUTTON1[@]}"
  wait_windows 2
  xdotool type --delay 10 "$1"
  xdotool key Return
  wait_windows 1
}

# The screen region that holds every window of the program.
snap() {
  local w x0=10000 y0=10000 x1=0 y1=0
  for w in $(windows); do
    eval "$(xdotool getwindowgeometry --shell "$w")"
    ((X < x0)) && x0=$X
    ((Y < y0)) && y0=$Y
    ((X + WIDTH > x1)) && x1=$((X + WIDTH))
    ((Y + HEIGHT > y1)) && y1=$((Y + HEIGHT))
  done
  import -window root -crop "$((x1 - x0))x$((y1 - y0))+$x0+$y0" +repage "$1"
  echo "screenshot: $1"
}

cp "$ROOT"/examples/*.dbf "$ROOT"/examples/NOTES.DBF "$ROOT"/examples/NOTES.DBT "$WORK"/

# 1. The review of a faulty name, with the details grid.
start_program
choose "$WORK/bad_char.dbf"
click "${BTN[@]}"
click "${MORE[@]}"
snap "$OUT/screenshot.png"
stop_program

# 2. A memo whose control byte lies far into its text.
start_program
choose "$WORK/NOTES.DBF"
click "${BTN[@]}"
xdotool mousemove $(at 20 200)
sleep 0.3
snap "$OUT/long-memo.png"
stop_program

# 3. An impossible date typed as the correction and applied with Enter;
# "далее" writes the record back and the date is refused.
start_program
choose "$WORK/bad_date.dbf"
click "${BTN[@]}"
click "${EDIT[@]}"
xdotool key ctrl+a
xdotool type --delay 10 "abcdefgh"
xdotool key Return
click "${NEXT[@]}"
wait_windows 2
# Without a window manager the box comes up over the edit: move it below the
# edit's line, so that the picture shows the refused text and the box.
for w in $(windows); do
  [[ $w == "$(windows | head -1)" ]] || xdotool windowmove "$w" $(at 40 150)
done
sleep 0.3
snap "$OUT/refused-correction.png"
xdotool key Escape
wait_windows 1
stop_program

# 4. The file dialog on a folder with a table whose name is 1251 bytes
# ("Пример.dbf"), which the dialog's own list leaves out.
mkdir -p "$WORK/1251"
cp "$ROOT/examples/clients.dbf" "$WORK/1251/clients.dbf"
cp "$ROOT/examples/bad_char.dbf" "$WORK/1251/$(printf '\xcf\xf0\xe8\xec\xe5\xf0').dbf"
start_program
click "${BUTTON1[@]}"
wait_windows 2
xdotool type --delay 10 "$WORK/1251/"
xdotool key Return
sleep 0.5
xdotool key Escape  # the name-completion list
sleep 0.3
snap "$OUT/file-dialog.png"
xdotool key Escape
wait_windows 1
stop_program
