#!/usr/bin/env bash
# The scan benchmark: builds bench/dbfbench in Release in a build folder of
# its own ($BUILD-bench) and runs it; the arguments go to the program.
#   ./dev bench                      1 GiB tables, all four cases
#   ./dev bench --size 64M           a quick run
#   ./dev bench --cases clean,memo --repeat 3
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$ROOT/scripts/lib.sh"
BENCH_BUILD=${BUILD:-$ROOT/build}-bench
cmake -S "$ROOT" -B "$BENCH_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DDBFCHECK_GUI=OFF -DDBFCHECK_TESTS=OFF -DDBFCHECK_BENCH=ON >/dev/null
cmake --build "$BENCH_BUILD" -j "$(jobs_count)" --target dbfbench
exec "$BENCH_BUILD/bench/dbfbench" "$@"
