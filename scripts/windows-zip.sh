#!/usr/bin/env bash
# The zip for Windows users: dbfcheck.exe with the window, its console
# companion dbfcheck.com, Qt as DLLs beside it (with its platform plugin,
# style and Russian translation), the MinGW runtime DLLs, a README in Russian
# and the licence texts. Builds Qt for MinGW
# (scripts/qt-mingw.sh, cached) and the CMake preset "windows-gui" first.
#
#   ./dev windows-zip            writes build-windows-gui/dbfcheck-windows-x64.zip
#   scripts/windows-zip.sh --icon
#                                remakes dist/windows/dbfcheck.ico from
#                                dist/icons/dbfcheck.svg (the .ico is committed)
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
source "$ROOT/scripts/lib.sh"
JOBS=$(jobs_count)
GUI_BUILD=$ROOT/build-windows-gui
ICON_SIZES=(16 20 24 32 40 48 64 128 256)

if [[ ${1:-} == --icon ]]; then
  ensure_packages librsvg2-bin imagemagick
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  pngs=()
  for s in "${ICON_SIZES[@]}"; do
    rsvg-convert -w "$s" -h "$s" "$ROOT/dist/icons/dbfcheck.svg" -o "$tmp/$s.png"
    pngs+=("$tmp/$s.png")
  done
  convert "${pngs[@]}" "$ROOT/dist/windows/dbfcheck.ico"
  identify "$ROOT/dist/windows/dbfcheck.ico"
  exit 0
fi

ensure_packages cmake ninja-build g++-mingw-w64-x86-64-posix qt6-base-dev-tools qt6-translations-l10n zip

DBFCHECK_QT_MINGW=$("$ROOT/scripts/qt-mingw.sh" | tail -n 1)
export DBFCHECK_QT_MINGW
configure_windows_gui
cmake --build --preset windows-gui -j "$JOBS" --target dbfcheck

QT=$DBFCHECK_QT_MINGW
MINGW_GCC_DLLS=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)")
MINGW_DLLS=/usr/x86_64-w64-mingw32/lib
TRANSLATION=/usr/share/qt6/translations/qtbase_ru.qm
STRIP=x86_64-w64-mingw32-strip

STAGE=$GUI_BUILD/zip/dbfcheck
ZIP=$GUI_BUILD/dbfcheck-windows-x64.zip
rm -rf "$GUI_BUILD/zip" "$ZIP"
mkdir -p "$STAGE/platforms" "$STAGE/styles" "$STAGE/translations" "$STAGE/licenses"

put() {  # SOURCE DEST: copies a file that must exist
  [[ -f $1 ]] || { echo "windows-zip: missing $1" >&2; exit 1; }
  cp "$1" "$2"
}
put "$GUI_BUILD/dbfcheck.exe" "$STAGE/"
put "$GUI_BUILD/dbfcheck.com" "$STAGE/"
for dll in Qt6Core Qt6Gui Qt6Widgets; do put "$QT/bin/$dll.dll" "$STAGE/"; done
put "$QT/plugins/platforms/qwindows.dll" "$STAGE/platforms/"
put "$QT/plugins/styles/qwindowsvistastyle.dll" "$STAGE/styles/"
put "$MINGW_GCC_DLLS/libstdc++-6.dll" "$STAGE/"
put "$MINGW_GCC_DLLS/libgcc_s_seh-1.dll" "$STAGE/"
put "$MINGW_DLLS/libwinpthread-1.dll" "$STAGE/"
put "$TRANSLATION" "$STAGE/translations/"
put "$ROOT/dist/windows/README.txt" "$STAGE/"
put /usr/share/common-licenses/LGPL-3 "$STAGE/licenses/LGPL-3.txt"
put /usr/share/common-licenses/GPL-3 "$STAGE/licenses/GPL-3.txt"
put /usr/share/doc/libqt6core6/copyright "$STAGE/licenses/qt6-base-copyright.txt"
put /usr/share/doc/gcc-mingw-w64-x86-64-posix-runtime/copyright "$STAGE/licenses/gcc-runtime-copyright.txt"
put /usr/share/doc/mingw-w64-x86-64-dev/copyright "$STAGE/licenses/mingw-w64-copyright.txt"
# Debug information stays in the build; the zip gets the bare code.
find "$STAGE" -name '*.dll' -o -name '*.exe' -o -name '*.com' | while read -r f; do "$STRIP" --strip-debug "$f"; done

# Every DLL the program and the plugins import is either in the zip or part of Windows.
shipped=$(cd "$STAGE" && find . -iname '*.dll' -printf '%f\n' | tr '[:upper:]' '[:lower:]')
missing=$(find "$STAGE" -iname '*.dll' -o -iname '*.exe' -o -iname '*.com' | xargs -n1 x86_64-w64-mingw32-objdump -p |
  sed -n 's/^\tDLL Name: //p' | tr '[:upper:]' '[:lower:]' | sort -u |
  grep -v -x -F "$shipped" | grep -E '^(qt6|lib)' || true)
if [[ -n $missing ]]; then
  echo "windows-zip: imported but not in the zip: $missing" >&2
  exit 1
fi

(cd "$GUI_BUILD/zip" && zip -q -r -9 "$ZIP" dbfcheck)
echo "$ZIP ($(du -h "$ZIP" | cut -f1))"
