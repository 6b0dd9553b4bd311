#!/usr/bin/env bash
# Builds a minimal Qt (qtbase: Core, Gui, Widgets, Test, the qwindows platform
# plugin and the windowsvista style; Qt's Russian translation beside them) for
# 64-bit Windows with Debian's MinGW-w64 compilers, from Debian's own qt6-base
# source package, and prints the install prefix on its last line of output.
#
# Built once per machine into a cache folder outside the clone, keyed on the
# Qt version and the build flags; later runs (and CI) reuse it. Two runs on one
# machine take turns on a lock.
#
#   scripts/qt-mingw.sh            build (or find) the cached Qt, print its prefix
#   scripts/qt-mingw.sh --prefix   print the prefix it would use, build nothing
#
# Variables: DBFCHECK_QT_MINGW_CACHE (cache folder, default
# ${XDG_CACHE_HOME:-$HOME/.cache}/dbfcheck-qt-mingw), JOBS (build jobs).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$ROOT/scripts/lib.sh"

QT_VERSION=6.4.2
SOURCE_PACKAGE=qt6-base
CACHE=${DBFCHECK_QT_MINGW_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/dbfcheck-qt-mingw}
JOBS=${JOBS:-$(jobs_count)}
SUDO=""
[[ $(id -u) -ne 0 ]] && SUDO=sudo

# Everything the Windows window does not use is left out, so that the build
# fits a small CI machine. With OpenGL off, 6.4 also needs dynamicgl and
# directwrite3 off to configure. Debian strips the Wintab header from its
# source, so tablet input is left out too. The Test module is for the window
# tests alone; the zip does not ship it.
QT_FLAGS=(
  -DCMAKE_BUILD_TYPE=Release
  -DBUILD_SHARED_LIBS=ON
  -DQT_QMAKE_TARGET_MKSPEC=win32-g++
  -DQT_BUILD_EXAMPLES=OFF
  -DQT_BUILD_TESTS=OFF
  -DQT_BUILD_BENCHMARKS=OFF
  -DQT_GENERATE_SBOM=OFF
  -DFEATURE_gui=ON
  -DFEATURE_widgets=ON
  -DFEATURE_style_windowsvista=ON
  -DFEATURE_testlib=ON
  -DFEATURE_sql=OFF
  -DFEATURE_network=OFF
  -DFEATURE_dbus=OFF
  -DFEATURE_xml=OFF
  -DFEATURE_concurrent=OFF
  -DFEATURE_printsupport=OFF
  -DFEATURE_opengl=OFF
  -DFEATURE_opengles2=OFF
  -DFEATURE_dynamicgl=OFF
  -DFEATURE_directwrite3=OFF
  -DFEATURE_direct2d=OFF
  -DFEATURE_tabletevent=OFF
  -DFEATURE_vulkan=OFF
  -DFEATURE_icu=OFF
  -DFEATURE_zstd=OFF
  -DFEATURE_openssl=OFF
  -DFEATURE_jpeg=OFF
  -DFEATURE_gif=OFF
  -DFEATURE_freetype=OFF
  -DFEATURE_fontconfig=OFF
  -DFEATURE_sql_sqlite=OFF
  -DFEATURE_system_zlib=OFF
  -DFEATURE_system_png=OFF
  -DFEATURE_system_pcre2=OFF
  -DFEATURE_system_harfbuzz=OFF
  -DFEATURE_system_doubleconversion=OFF
)

# The cross toolchain Qt is built with: the posix thread model, MinGW runtime
# as DLLs (shipped beside the program).
TOOLCHAIN='set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
'

KEY=$(printf '%s\n' "$QT_VERSION" "${QT_FLAGS[@]}" "$TOOLCHAIN" | sha256sum | cut -c1-12)
PREFIX=$CACHE/$QT_VERSION-$KEY

if [[ ${1:-} == --prefix ]]; then
  echo "$PREFIX"
  exit 0
fi

mkdir -p "$CACHE"
exec 9>"$CACHE/lock"
if ! flock -n 9; then
  echo "qt-mingw: another build holds $CACHE/lock; waiting" >&2
  flock 9
fi

# Qt's own Russian texts (standard buttons, the file dialog) from Debian's
# translations of the same Qt version, where this Qt looks for translations.
add_translation() {
  ensure_packages qt6-translations-l10n >&2
  mkdir -p "$PREFIX/translations"
  cp /usr/share/qt6/translations/qtbase_ru.qm "$PREFIX/translations/"
}

if [[ -f $PREFIX/.complete ]]; then
  [[ -f $PREFIX/translations/qtbase_ru.qm ]] || add_translation
  echo "$PREFIX"
  exit 0
fi

ensure_packages cmake ninja-build g++-mingw-w64-x86-64-posix qt6-base-dev-tools dpkg-dev

WORK=$CACHE/work-$KEY
SRC_LIST=/etc/apt/sources.list.d/dbfcheck-qt-src.sources
cleanup() {
  if [[ -f $SRC_LIST ]]; then
    $SUDO rm -f "$SRC_LIST"
    $SUDO apt-get update -q >/dev/null 2>&1 || true
  fi
}
trap cleanup EXIT

fetch_source() {
  rm -rf "$WORK"
  mkdir -p "$WORK/download"
  # A deb-src entry derived from the machine's own apt sources, for this run only.
  local own=/etc/apt/sources.list.d/debian.sources
  if [[ ! -f $own ]]; then
    echo "qt-mingw: $own not found; cannot derive a deb-src entry for $SOURCE_PACKAGE" >&2
    exit 1
  fi
  sed 's/^Types:.*/Types: deb-src/' "$own" | $SUDO tee "$SRC_LIST" >/dev/null
  $SUDO apt-get update -q >/dev/null
  if ! (cd "$WORK/download" && apt-get source --download-only -q "$SOURCE_PACKAGE" >/dev/null); then
    echo "qt-mingw: the apt sources do not serve the source package $SOURCE_PACKAGE" >&2
    echo "qt-mingw: (needs a deb-src entry for $(. /etc/os-release; echo "$VERSION_CODENAME"))" >&2
    exit 1
  fi
  cleanup
  local dsc
  dsc=$(ls "$WORK"/download/*.dsc | head -n1)
  case $dsc in
    *"_$QT_VERSION"*) ;;
    *) echo "qt-mingw: served $SOURCE_PACKAGE is not $QT_VERSION: $dsc" >&2; exit 1 ;;
  esac
  dpkg-source --no-check -x "$dsc" "$WORK/src" >/dev/null
}

[[ -f $WORK/src/CMakeLists.txt ]] || fetch_source

printf '%s' "$TOOLCHAIN" >"$WORK/toolchain.cmake"
rm -rf "$WORK/build" "$PREFIX"
start=$(date +%s)
cmake -S "$WORK/src" -B "$WORK/build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$WORK/toolchain.cmake" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DCMAKE_INSTALL_PREFIX="$PREFIX" \
  "${QT_FLAGS[@]}" >"$WORK/configure.log" 2>&1 \
  || { tail -n 40 "$WORK/configure.log" >&2; echo "qt-mingw: configure failed, see $WORK/configure.log" >&2; exit 1; }
configured=$(date +%s)
cmake --build "$WORK/build" -j "$JOBS" >"$WORK/build.log" 2>&1 \
  || { tail -n 40 "$WORK/build.log" >&2; echo "qt-mingw: build failed, see $WORK/build.log" >&2; exit 1; }
cmake --install "$WORK/build" >"$WORK/install.log" 2>&1
built=$(date +%s)
echo "qt-mingw: configure $((configured - start)) s, build and install $((built - configured)) s, $JOBS jobs" >&2
add_translation
touch "$PREFIX/.complete"
rm -rf "$WORK"
echo "$PREFIX"
