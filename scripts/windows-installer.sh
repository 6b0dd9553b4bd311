#!/usr/bin/env bash
# The Windows installer: the files of the zip (scripts/windows-zip.sh, which
# builds them with the cached Qt for MinGW) packed by NSIS through CPack's NSIS
# generator, with the script dist/windows/NSIS.template.in.
#
#   ./dev windows-installer      writes build-windows-gui/dbfcheck-<version>-windows-x64-setup.exe
#                                (beside the zip) and prints its path and size
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
source "$ROOT/scripts/lib.sh"
GUI_BUILD=$ROOT/build-windows-gui

ensure_packages nsis
"$ROOT/scripts/windows-zip.sh" >/dev/null
rm -f "$GUI_BUILD"/dbfcheck-*-setup.exe
log=$GUI_BUILD/installer.log
if ! (cd "$GUI_BUILD" && cpack -G NSIS) >"$log" 2>&1; then
  cat "$log" >&2
  [[ -f $GUI_BUILD/_CPack_Packages/win64/NSIS/NSISOutput.log ]] && tail -n 30 "$GUI_BUILD/_CPack_Packages/win64/NSIS/NSISOutput.log" >&2
  echo "windows-installer: cpack -G NSIS failed" >&2
  exit 1
fi
installer=$(ls "$GUI_BUILD"/dbfcheck-*-setup.exe)
echo "$installer ($(du -h "$installer" | cut -f1))"
