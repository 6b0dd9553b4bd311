#!/usr/bin/env bash
# The Windows window and its tests: builds Qt for MinGW (scripts/qt-mingw.sh,
# cached per machine), cross-compiles the program with the window and the
# window tests (CMake preset "windows-gui", into build-windows-gui), and runs
# them under Wine on an Xvfb display with the real qwindows platform plugin:
# the window tests, then one run of the real window driven with xdotool
# (choose a table in the file dialog, test, correct, finish) whose table bytes
# are compared afterwards.
#
#   scripts/windows-gui-test.sh      (./dev test calls it)
#
# The Wine prefix, with a virtual desktop, is made once per machine in
# ${XDG_CACHE_HOME:-~/.cache}/dbfcheck-wine-gui (DBFCHECK_WINEPREFIX_GUI
# overrides it). Runs on one machine take turns on it.
# Exit status 0 when everything passed.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
source "$ROOT/scripts/lib.sh"
JOBS=$(jobs_count)
GUI_BUILD=$ROOT/build-windows-gui

ensure_packages cmake ninja-build googletest g++-mingw-w64-x86-64-posix wine64 qt6-base-dev-tools \
  xvfb xauth xdotool xclip imagemagick fonts-dejavu-core

# --- Qt and the build ------------------------------------------------------------
DBFCHECK_QT_MINGW=$("$ROOT/scripts/qt-mingw.sh" | tail -n 1)
export DBFCHECK_QT_MINGW
configure_windows_gui
cmake --build --preset windows-gui -j "$JOBS"

# --- Wine on Xvfb ------------------------------------------------------------------
WINE=/usr/lib/wine/wine64
[[ -x $WINE ]] || WINE=$(command -v wine64 || command -v wine)
WINESERVER=/usr/lib/wine/wineserver
[[ -x $WINESERVER ]] || WINESERVER=$(command -v wineserver)

export WINEPREFIX=${DBFCHECK_WINEPREFIX_GUI:-${XDG_CACHE_HOME:-$HOME/.cache}/dbfcheck-wine-gui}
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono or Gecko installers
# The DLLs the programs need: Qt's and the MinGW runtime's.
winpath() { printf 'Z:%s' "${1//\//\\}"; }
MINGW_GCC_DLLS=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)")
MINGW_DLLS=/usr/x86_64-w64-mingw32/lib
export WINEPATH="$(winpath "$DBFCHECK_QT_MINGW/bin");$(winpath "$MINGW_GCC_DLLS");$(winpath "$MINGW_DLLS")"
unset WAYLAND_DISPLAY
mkdir -p "$(dirname "$WINEPREFIX")"
exec 9>"$WINEPREFIX.lock"
flock 9

XVFB_PID=""
SCRATCH=$(mktemp -d)
cleanup() {
  "$WINESERVER" -k 2>/dev/null || true
  [[ -n $XVFB_PID ]] && kill "$XVFB_PID" 2>/dev/null || true
  rm -rf "$SCRATCH"
}
trap cleanup EXIT

# A display of our own.
start_xvfb 140 240 "$SCRATCH/xvfb.log" || exit 1

if [[ ! -f $WINEPREFIX/user.reg ]] || ! grep -q '"Desktop"="Default"' "$WINEPREFIX/user.reg"; then
  echo "Preparing the Wine prefix $WINEPREFIX"
  "$WINE" wineboot --init >/dev/null 2>&1 || true
  # A virtual desktop: windows need no window manager, and programs keep their
  # exit status (unlike "wine explorer /desktop=...").
  "$WINE" reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
  "$WINE" reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f >/dev/null 2>&1
  # A crash ends the program instead of waiting in Wine's crash dialog.
  "$WINE" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
  timeout 300 "$WINESERVER" -w || "$WINESERVER" -k
  grep -q '"Desktop"="Default"' "$WINEPREFIX/user.reg" || { echo "could not prepare the Wine prefix $WINEPREFIX" >&2; exit 1; }
fi

PASSED=0
FAILED=0

CHECK_LABEL="window run"

# --- window tests ----------------------------------------------------------------
echo "=== test_window.exe under Wine ==="
log=$SCRATCH/test_window.log
status=0
timeout 900 "$WINE" "$GUI_BUILD/tests/test_window.exe" --gtest_color=no 2>&1 | tr -d '\r' >"$log" || status=$?
grep -E '^\[  (FAILED|SKIPPED) |^\[==========\]|^\[  PASSED  \]|: Failure$' "$log" || true
p=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\{0,1\}\.$/\1/p' "$log" | tail -n 1)
f=$(sed -n 's/^ *\([0-9]*\) FAILED TESTS\{0,1\}$/\1/p' "$log" | tail -n 1)
PASSED=$((PASSED + ${p:-0}))
FAILED=$((FAILED + ${f:-0}))
if ((status != 0)) && [[ -z $f ]]; then
  FAILED=$((FAILED + 1))
  echo "test_window.exe ended with status $status:"
  tail -n 30 "$log"
fi

# --- the real window, driven as an operator would ----------------------------------
# Places below are screen pixels: Wine puts the window at the virtual desktop's
# top left corner, the desktop at the screen's; at Wine's 96 dots per inch the
# window has 0.8 of its 120-dpi layout, below a 20-pixel title bar.
echo "=== dbfcheck.exe window under Wine ==="
SHOT=$SCRATCH/screen.png
pixel() {  # X Y: the screen's colour there
  import -window root "$SHOT" 2>/dev/null && convert "$SHOT" -format "%[pixel:p{$1,$2}]" info: 2>/dev/null
}
wait_pixel() {  # X Y COLOUR [SECONDS]: waits until the pixel at X,Y has COLOUR
  local i
  for ((i = 0; i < ${4:-60} * 4; i++)); do
    [[ $(pixel "$1" "$2") == "$3" ]] && return 0
    sleep 0.25
  done
  return 1
}
click() { xdotool mousemove "$1" "$2" click 1; sleep 0.3; }
TITLE_BAR=srgb\(50,150,250\)
WHITE=srgb\(255,255,255\)
FACE=srgb\(245,245,245\)

run_dir=$SCRATCH/window-run
# The faulty table, and one beside it that must stay as it is, in a folder
# with a Russian name; the faulty table's name holds a character that Windows
# 1251 lacks, so only the wide calls reach it.
table_dir=$run_dir/Бухгалтерия
faulty=$table_dir/склад-Ω.dbf
mkdir -p "$table_dir"
cp "$ROOT/examples/bad_char.dbf" "$faulty"
cp "$ROOT/examples/clients.dbf" "$table_dir/клиенты.dbf"
cp "$faulty" "$SCRATCH/bad_char.before"
cp "$table_dir/клиенты.dbf" "$SCRATCH/clients.before"
fault=$(LC_ALL=C grep -obUaP '\xB0' "$SCRATCH/bad_char.before" | head -n 1 | cut -d: -f1)  # the faulty byte's offset
# A Russian Windows: Wine takes the ANSI code page 1251 from the locale.
RUN_LANG=C.UTF-8
locale -a 2>/dev/null | grep -qix 'ru_RU.utf8' || localedef -i ru_RU -f UTF-8 ru_RU.UTF-8 2>/dev/null || true
locale -a 2>/dev/null | grep -qix 'ru_RU.utf8' && RUN_LANG=ru_RU.UTF-8

(cd "$run_dir" && LANG=$RUN_LANG LC_ALL=$RUN_LANG exec timeout 300 "$WINE" "$GUI_BUILD/dbfcheck.exe") &
window_pid=$!
ran=1
step() {  # DESCRIPTION COMMAND...: a step of the run; later steps are skipped after a failed one
  ((ran)) || return 0
  if ! "${@:2}"; then
    ran=0
    check "$1" false
    cp "$SHOT" "$ROOT/build-windows-gui/window-run-failed.png" 2>/dev/null || true
    echo "(screen at that moment: build-windows-gui/window-run-failed.png)"
  fi
}
step "the window opens" wait_pixel 100 10 "$TITLE_BAR" 120
# The focus starts on "начать тестирование"; the next control is the ".." button.
step "the file dialog opens" bash -c 'xdotool key Tab space'
step "the file dialog shows the folder" wait_pixel 300 200 "$WHITE" 60
# Typed Cyrillic reaches Wine garbled; the clipboard carries the path intact.
printf '%s' "$(winpath "$faulty")" | xclip -selection clipboard 9>&- >/dev/null 2>&1
step "a path is pasted into the dialog" bash -c 'xdotool key ctrl+v; sleep 0.3'
step "the dialog takes the path" bash -c 'sleep 0.5; xdotool key Return'
step "the file dialog closes" wait_pixel 300 200 "$FACE" 60
# Without a window manager the first click after the dialog (or its path
# completer's popup) closes is lost: one on the window's empty part first,
# and the start button again until the review shows.
click 200 200
start_review() {
  local attempt
  for ((attempt = 0; attempt < 5; attempt++)); do
    click 63 52
    wait_pixel 140 117 "$WHITE" 10 && return 0
    click 200 200
  done
  return 1
}
step "the test starts and the review shows the faulty field" start_review
if ((ran)) && [[ -n ${DBFCHECK_WINDOW_SHOT:-} ]]; then
  convert "$SHOT" -crop 390x338+0+0 +repage "$DBFCHECK_WINDOW_SHOT"  # the window alone
fi
# Typed Cyrillic reaches Wine garbled; the clipboard carries it intact.
printf '\320\237\320\265\321\202\321\200\320\276\320\262\320\260' | xclip -selection clipboard 9>&- >/dev/null 2>&1  # "Петрова"
step "the correction is typed" bash -c 'xdotool mousemove 84 117 click 1; sleep 0.3; xdotool key ctrl+a ctrl+v; sleep 0.5'
step "the correction is taken" click 197 117
step "the review moves on and ends" click 262 117
step "the review ends" wait_pixel 140 117 "$FACE" 60
step "the window closes" click 375 12
((ran)) || "$WINESERVER" -k 2>/dev/null || true
if ! wait "$window_pid"; then
  check "dbfcheck.exe ended with status 0" false
fi

# Only the corrected byte and the header's date changed; the other table not at all.
today=$(printf '%d %d %d' "$((10#$(date +%y)))" "$((10#$(date +%m)))" "$((10#$(date +%d)))")
stamped=$(od -An -tu1 -j1 -N3 "$faulty" | xargs)
changed=$(cmp -l "$SCRATCH/bad_char.before" "$faulty" | awk '$1 > 4 {print $1 - 1, $3}' | xargs || true)
check "the faulty byte was found in the sample table" test -n "$fault"
check "only the corrected byte changed besides the date (changed: ${changed:-none})" test "$changed" = "$fault 340"
check "the header holds today's date ($stamped)" test "$stamped" = "$today"
check "the other table is unchanged" cmp -s "$SCRATCH/clients.before" "$table_dir/клиенты.dbf"

# --- the zip for Windows users -------------------------------------------------------
# Unpacked into a fresh folder and run from there with nothing else on the DLL
# search path: the batch run on the sample tables, and the window opens and closes.
echo "=== the zip, unpacked and run under Wine ==="
zip=$("$ROOT/scripts/windows-zip.sh" | tail -n 1 | cut -d' ' -f1)
unpacked=$SCRATCH/unpacked
mkdir -p "$unpacked"
check "the zip unpacks" unzip -q "$zip" -d "$unpacked"
app=$unpacked/dbfcheck/dbfcheck.exe
samples=$SCRATCH/zip-samples
mkdir -p "$samples"
cp "$ROOT"/examples/*.[dD][bB][fFtT] "$ROOT"/examples/*.lst "$samples"/
(cd "$samples" && sha256sum ./*.[dD][bB][fFtT] >"$SCRATCH/zip-samples.sums")
status=0
(cd "$samples" && WINEPATH="" timeout 120 "$WINE" "$app" -t samples.lst >stdout.txt 2>stderr.txt) || status=$?
check "zip: batch run exit status 0 (was $status)" test "$status" -eq 0
check "zip: no sample table changed" bash -c "cd '$samples' && sha256sum --quiet -c '$SCRATCH/zip-samples.sums'"
native=${BUILD:-$ROOT/build}/dbfcheck
if [[ -x $native ]]; then
  n=$SCRATCH/zip-samples-native
  mkdir -p "$n"
  cp "$ROOT"/examples/*.[dD][bB][fFtT] "$ROOT"/examples/*.lst "$n"/
  (cd "$n" && PATH=/nonexistent "$native" -t samples.lst >/dev/null 2>&1) || true
  check "zip: result.txt the same bytes as the native program's" cmp -s "$samples/result.txt" "$n/result.txt"
else
  check "zip: result.txt written" test -s "$samples/result.txt"
fi
"$WINESERVER" -k 2>/dev/null || true  # Notepad, opened on the samples' result.txt
(cd "$samples" && WINEPATH="" exec timeout 120 "$WINE" "$app") &
window_pid=$!
ran=1
step "zip: the window opens" wait_pixel 100 10 "$TITLE_BAR" 120
step "zip: the window closes" click 375 12
((ran)) || "$WINESERVER" -k 2>/dev/null || true
if ! wait "$window_pid"; then
  check "zip: dbfcheck.exe ended with status 0" false
fi

echo "windows window: $PASSED passed, $FAILED failed"
((FAILED == 0))
