#!/usr/bin/env bash
# The Windows installer as a user meets it, under Wine: builds it
# (scripts/windows-installer.sh), installs it silently for the current user
# and for all users, runs the installed program (the batch run through the
# console companion in cmd, with the native program's result.txt bytes; the
# window on a table named on its command line), and uninstalls it silently,
# after which no file and no registry key of the program may be left. A .dbf
# type another program registered before stays as it was.
#
#   scripts/windows-installer-test.sh      (./dev test calls it)
#
# The Wine prefix, with a virtual desktop, is this script's own, kept per
# machine in ${XDG_CACHE_HOME:-~/.cache}/dbfcheck-wine-installer
# (DBFCHECK_WINEPREFIX_INSTALLER overrides it); one left with traces of an
# interrupted run is made afresh. Exit status 0 when everything passed.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
source "$ROOT/scripts/lib.sh"

ensure_packages wine64 nsis xvfb xauth xdotool imagemagick fonts-dejavu-core

installer=$("$ROOT/scripts/windows-installer.sh" | tail -n 1 | cut -d' ' -f1)
[[ -f $installer ]] || { echo "windows-installer-test: no installer built" >&2; exit 1; }
echo "=== $(basename "$installer") under Wine ==="

WINE=/usr/lib/wine/wine64
[[ -x $WINE ]] || WINE=$(command -v wine64 || command -v wine)
WINESERVER=/usr/lib/wine/wineserver
[[ -x $WINESERVER ]] || WINESERVER=$(command -v wineserver)
export WINEPREFIX=${DBFCHECK_WINEPREFIX_INSTALLER:-${XDG_CACHE_HOME:-$HOME/.cache}/dbfcheck-wine-installer}
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono or Gecko installers
unset WAYLAND_DISPLAY WINEPATH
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
start_xvfb 240 340 "$SCRATCH/xvfb.log" || exit 1

# Traces of the program in the prefix: file names and registry lines.
traces() {
  timeout 300 "$WINESERVER" -w 2>/dev/null || true  # the registry is on disk once Wine has ended
  find "$WINEPREFIX/drive_c" \( -iname '*dbfcheck*' -o -name "$MENU_ENTRY" \) -printf 'file: %P\n' 2>/dev/null || true
  grep -i -h 'dbfcheck' "$WINEPREFIX"/*.reg 2>/dev/null | sed 's/^/registry: /' || true
}
MENU_ENTRY="Тестирование и исправление БД.lnk"

if [[ -f $WINEPREFIX/user.reg && -n $(traces) ]]; then
  echo "The Wine prefix $WINEPREFIX holds traces of an earlier run; making it afresh"
  rm -rf "$WINEPREFIX"
fi
if [[ ! -f $WINEPREFIX/user.reg ]] || ! grep -q '"Desktop"="Default"' "$WINEPREFIX/user.reg"; then
  echo "Preparing the Wine prefix $WINEPREFIX"
  "$WINE" wineboot --init >/dev/null 2>&1 || true
  "$WINE" reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
  "$WINE" reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f >/dev/null 2>&1
  "$WINE" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
  # Another program's .dbf type, which the installer must leave as it is.
  "$WINE" reg add 'HKCU\Software\Classes\.dbf' /ve /d OtherProgram.dbf /f >/dev/null 2>&1
  timeout 300 "$WINESERVER" -w || "$WINESERVER" -k
  grep -q '"Desktop"="Default"' "$WINEPREFIX/user.reg" || { echo "could not prepare the Wine prefix $WINEPREFIX" >&2; exit 1; }
fi

PASSED=0
FAILED=0
winpath() { printf 'Z:%s' "${1//\//\\}"; }
# reg_value KEY NAME: the registry value's data as "reg query" shows it; empty when there is none
reg_value() {
  "$WINE" reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' | sed -n "s/^ *$2 *REG_[A-Z_]* *//p"
}

SHOT=$SCRATCH/screen.png
pixel() { import -window root "$SHOT" 2>/dev/null && convert "$SHOT" -format "%[pixel:p{$1,$2}]" info: 2>/dev/null; }
wait_pixel() {  # X Y COLOUR [SECONDS]
  local i
  for ((i = 0; i < ${4:-60} * 4; i++)); do
    [[ $(pixel "$1" "$2") == "$3" ]] && return 0
    sleep 0.25
  done
  return 1
}
TITLE_BAR=srgb\(50,150,250\)  # Wine's title bar, at the top left corner of the virtual desktop

NATIVE=${BUILD:-$ROOT/build}/dbfcheck
native_result=$SCRATCH/native
mkdir -p "$native_result"
cp "$ROOT"/examples/*.[dD][bB][fFtT] "$ROOT"/examples/*.lst "$native_result"/
if [[ -x $NATIVE ]]; then
  (cd "$native_result" && PATH=/nonexistent "$NATIVE" -t samples.lst >/dev/null 2>&1) || true
fi

# try_mode MODE DIR ROOT MENU: install for MODE (CurrentUser or AllUsers),
# expect the program in DIR and its Start-menu entry in MENU (below drive_c),
# its registry keys under ROOT (HKCU or HKLM); use it, uninstall it.
try_mode() {
  local mode=$1 dir=$WINEPREFIX/drive_c/$2 root=$3 menu=$4
  local key="$root\Software\Microsoft\Windows\CurrentVersion\Uninstall\dbfcheck"
  CHECK_LABEL="installer, $mode"
  local status=0
  timeout 300 "$WINE" "$installer" /S "/$mode" || status=$?
  timeout 300 "$WINESERVER" -w || "$WINESERVER" -k
  check "silent install: exit status 0 (was $status)" test "$status" -eq 0
  for f in dbfcheck.exe dbfcheck.com uninstall.exe Qt6Widgets.dll platforms/qwindows.dll translations/qtbase_ru.qm README.txt; do
    check "installed: $f" test -f "$dir/$f"
  done
  check "the Start-menu entry" test -f "$WINEPREFIX/drive_c/$menu/$MENU_ENTRY"
  check "uninstall entry: version" test "$(reg_value "$key" DisplayVersion)" = "$(sed -n 's/^project(dbfcheck VERSION \([0-9.]*\)$/\1/p' "$ROOT/CMakeLists.txt")"
  check "uninstall entry: publisher" test -n "$(reg_value "$key" Publisher)"
  check "uninstall entry: quiet uninstall" bash -c "[[ '$(reg_value "$key" QuietUninstallString)' == *uninstall.exe*' /S '* ]]"
  check "Open with: dbfcheck offered for .dbf" bash -c "'$WINE' reg query '$root\Software\Classes\.dbf\OpenWithProgids' 2>/dev/null | grep -q dbfcheck.dbf"
  check "Open with: the command" bash -c "'$WINE' reg query '$root\Software\Classes\Applications\dbfcheck.exe\shell\open\command' 2>/dev/null | grep -q 'dbfcheck.exe\" \"%1\"'"
  check "the .dbf type stays another program's" bash -c "'$WINE' reg query 'HKCU\Software\Classes\.dbf' /ve 2>/dev/null | grep -q OtherProgram.dbf"

  # The batch run from a .bat file in the tables' folder: the installed path
  # without extension finds the console companion, which waits and hands
  # back the status. The output goes to a file: Notepad, opened on
  # result.txt, would hold a pipe open.
  local run=$SCRATCH/run-$mode
  mkdir -p "$run"
  cp "$ROOT"/examples/*.[dD][bB][fFtT] "$ROOT"/examples/*.lst "$run"/
  printf '@"%s\\dbfcheck" -t samples.lst\r\n@echo %%ERRORLEVEL%%\r\n' "$(winpath "$dir")" >"$run/check.bat"
  (cd "$run" && timeout 120 "$WINE" cmd /c check.bat >cmd.txt 2>&1) || true
  local out
  out=$(tr -d '\r' <"$run/cmd.txt")
  check "batch run: exit status 0 (was $out)" test "$out" = 0
  if [[ -x $NATIVE ]]; then
    check "batch run: result.txt the same bytes as the native program's" cmp -s "$run/result.txt" "$native_result/result.txt"
  fi
  "$WINESERVER" -k 2>/dev/null || true  # Notepad, opened on result.txt

  # The window from the installed path, on a table named on its command line.
  cp "$ROOT/examples/bad_char.dbf" "$run/"
  (cd "$run" && exec timeout 120 "$WINE" "$dir/dbfcheck.exe" "$(winpath "$run")\\bad_char.dbf") &
  local window=$! opened=0
  wait_pixel 100 10 "$TITLE_BAR" 120 && opened=1
  check "the window opens" test "$opened" = 1
  cp "$SHOT" "$ROOT/build-windows-gui/installed-window-$mode.png" 2>/dev/null || true
  if ((opened)); then
    xdotool mousemove 375 12 click 1
  else
    "$WINESERVER" -k 2>/dev/null || true
  fi
  status=0
  wait "$window" || status=$?
  check "the window closes with exit status 0 (was $status)" test "$status" -eq 0

  status=0
  timeout 300 "$WINE" "$dir/uninstall.exe" /S "/$mode" || status=$?
  timeout 300 "$WINESERVER" -w || "$WINESERVER" -k  # the uninstaller goes on in a copy of itself
  check "silent uninstall: exit status 0 (was $status)" test "$status" -eq 0
  local left
  left=$(traces)
  check "nothing of the program left${left:+: $left}" test -z "$left"
  check "the install folder is gone" test ! -e "$dir"
  check "the .dbf type stays another program's" grep -q '^@="OtherProgram.dbf"' "$WINEPREFIX/user.reg"
}

USER_DIR=users/$(ls "$WINEPREFIX/drive_c/users" | grep -v -x -i public | head -n 1)
try_mode CurrentUser "$USER_DIR/AppData/Local/Programs/dbfcheck" HKCU \
  "$USER_DIR/AppData/Roaming/Microsoft/Windows/Start Menu/Programs"
try_mode AllUsers "Program Files/dbfcheck" HKLM \
  "ProgramData/Microsoft/Windows/Start Menu/Programs"

echo "windows installer: $PASSED passed, $FAILED failed"
((FAILED == 0))
