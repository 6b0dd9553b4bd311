#!/usr/bin/env bash
# The test suite built with the record checker's vector paths turned off
# (DBFCHECK_FORCE_SCALAR: no SSE2 screens, no AVX2), in $BUILD-scalar without
# the window, so that the fallback every other processor takes is built and
# tested. (The 16-byte path beside the 32-byte one is held by the tests of
# every build.) ./dev test calls it after the normal build.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$ROOT/scripts/lib.sh"
BUILD=${BUILD:-$ROOT/build}
SCALAR_BUILD=$BUILD-scalar
JOBS=$(jobs_count)

cmake -S "$ROOT" -B "$SCALAR_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DDBFCHECK_FORCE_SCALAR=ON -DDBFCHECK_GUI=OFF >/dev/null
cmake --build "$SCALAR_BUILD" -j "$JOBS"
(cd "$SCALAR_BUILD" && ctest --output-on-failure -j "$JOBS" --timeout 600)
