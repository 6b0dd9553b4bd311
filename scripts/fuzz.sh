#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/) with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer in $BUILD-fuzz and runs each over its seed
# corpus with the format's dictionary.
#
#   scripts/fuzz.sh [SECONDS]   seconds per target (default 60)
#
#   FUZZ_WORKERS=N    processes per target, sharing the target's corpus (default 1)
#   FUZZ_TARGETS=...  the targets to run (default: table_read table_write text)
#   FUZZ_BUILD=D      use the build in D instead of $BUILD-fuzz, configured by
#                     the caller with -DDBFCHECK_FUZZ=ON and these sanitizers
#                     (the sanitizer test does so, to build the project once
#                     for both)
#
# Every input may take 5 s and 2 GB. The targets run side by side; the log of
# each process is in $BUILD-fuzz/logs, the growing corpus in
# $BUILD-fuzz/corpus/<target>, and an input that crashed, hung or ran out of
# memory in $BUILD-fuzz/artifacts (run it again with: fuzz_<target> FILE).
# Exits non-zero when any target found one.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$ROOT/scripts/lib.sh"
BUILD=${BUILD:-$ROOT/build}
CONFIGURE=1
if [[ -n ${FUZZ_BUILD:-} ]]; then CONFIGURE=""; fi
FUZZ_BUILD=${FUZZ_BUILD:-$BUILD-fuzz}
SECONDS_PER_TARGET=${1:-60}
WORKERS=${FUZZ_WORKERS:-1}
TARGETS=(${FUZZ_TARGETS:-table_read table_write text})

ensure_packages clang-14 libclang-rt-14-dev cmake ninja-build

if [[ -n $CONFIGURE ]]; then
  SAN="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
  cmake -S "$ROOT" -B "$FUZZ_BUILD" -G Ninja \
    -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS="$SAN -D_GLIBCXX_ASSERTIONS" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DDBFCHECK_FUZZ=ON -DDBFCHECK_TESTS=OFF -DDBFCHECK_GUI=OFF >/dev/null
fi
cmake --build "$FUZZ_BUILD" -j "$(jobs_count)" --target fuzz_seeds "${TARGETS[@]/#/fuzz_}"

# Seeds: the generated tables and texts, and the real-world tables beside the
# repository when they are there.
rm -rf "$FUZZ_BUILD/seeds"
"$FUZZ_BUILD/fuzz/fuzz_seeds" "$FUZZ_BUILD/seeds" "$ROOT/../shared/corpus"

mkdir -p "$FUZZ_BUILD/logs" "$FUZZ_BUILD/artifacts"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:allocator_may_return_null=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

declare -A DICT=([table_read]=table.dict [table_write]=table.dict [text]=text.dict)
# Inputs of the table targets are whole tables, each scanned record by record:
# 8 KiB keeps them fast while still holding a header with many descriptors.
declare -A MAXLEN=([table_read]=8192 [table_write]=8192 [text]=1024)
pids=()
logs=()
for t in "${TARGETS[@]}"; do
  mkdir -p "$FUZZ_BUILD/corpus/$t"
  rm -f "$FUZZ_BUILD/logs/$t"-*.log
  for ((w = 0; w < WORKERS; w++)); do
    log=$FUZZ_BUILD/logs/$t-$w.log
    "$FUZZ_BUILD/fuzz/fuzz_$t" -max_total_time="$SECONDS_PER_TARGET" -timeout=5 -rss_limit_mb=2048 \
      -max_len="${MAXLEN[$t]}" -handle_xfsz=0 -dict="$ROOT/fuzz/${DICT[$t]}" -print_final_stats=1 \
      -artifact_prefix="$FUZZ_BUILD/artifacts/$t-" \
      "$FUZZ_BUILD/corpus/$t" "$FUZZ_BUILD/seeds/$t" >"$log" 2>&1 &
    pids+=($!)
    logs+=("$log")
  done
done

status=0
for i in "${!pids[@]}"; do
  if ! wait "${pids[$i]}"; then
    status=1
    echo "=== FAILED: ${logs[$i]} ==="
    tail -n 60 "${logs[$i]}"
  fi
done

for t in "${TARGETS[@]}"; do
  execs=$(cat "$FUZZ_BUILD"/logs/"$t"-*.log | sed -n 's/^stat::number_of_executed_units: *//p' |
          awk '{s += $1} END {print s + 0}')
  echo "fuzz_$t: $execs executions in $SECONDS_PER_TARGET s ($WORKERS process(es)), corpus $(ls "$FUZZ_BUILD/corpus/$t" | wc -l) inputs"
done
exit $status
