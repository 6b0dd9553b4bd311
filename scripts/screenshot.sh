#!/usr/bin/env bash
# Takes the picture of the window for the README: starts dbfcheck under Xvfb
# on a copy of a sample table with a faulty record, lets it run the test up
# to the review with the details grid open, and saves the window as a PNG.
#   scripts/screenshot.sh [BUILD_DIR] [OUTPUT_PNG] [TABLE]
# Defaults: build, docs/screenshot.png, examples/bad_char.dbf.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-${BUILD:-${BUILD_DIR:-$ROOT/build}}}
OUT=${2:-$ROOT/docs/screenshot.png}
TABLE=${3:-$ROOT/examples/bad_char.dbf}

BIN=$BUILD/dbfcheck
[[ -x $BIN ]] || { echo "screenshot: $BIN not built" >&2; exit 1; }
command -v xvfb-run >/dev/null || { echo "screenshot: xvfb-run missing (package xvfb)" >&2; exit 1; }

# The run works on a copy, so the sample stays as it is; a fixed folder keeps
# the path shown in the picture the same from run to run.
WORK=${TMPDIR:-/tmp}/dbfcheck-screenshot
rm -rf "$WORK"
mkdir -p "$WORK"
trap 'rm -rf "$WORK"' EXIT
stem=$(basename "${TABLE%.*}")
cp "$TABLE" "$WORK/"
for memo in "${TABLE%.*}".dbt "${TABLE%.*}".DBT; do
  [[ -f $memo ]] && cp "$memo" "$WORK/"
done
mkdir -p "$(dirname "$OUT")"
OUT=$(cd "$(dirname "$OUT")" && pwd)/$(basename "$OUT")

# One window, 96 dpi; the program quits by itself once the picture is saved.
env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM LANG=C.UTF-8 \
  DBFCHECK_SCREENSHOT="$WORK/$(basename "$TABLE"):$OUT" \
  timeout 60 xvfb-run -a -s "-screen 0 1024x768x24 -dpi 96" "$BIN"
echo "screenshot: $OUT ($stem)"
