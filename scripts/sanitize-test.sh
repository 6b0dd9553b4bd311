#!/usr/bin/env bash
# The whole test suite built with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer (in $BUILD-asan, together with the fuzz targets,
# so that the project is compiled once for both), then:
#   - the batch check over the real-world tables of ../shared/corpus with the
#     normal and the sanitizer build: the two result files must be the same;
#   - a short run of every fuzz target (scripts/fuzz.sh), SANITIZE_FUZZ_SECONDS
#     each (default 60; 0 skips it).
# Exits non-zero on any failure. ./dev test calls it after the normal build.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$ROOT/scripts/lib.sh"
BUILD=${BUILD:-$ROOT/build}
ASAN_BUILD=$BUILD-asan
JOBS=$(jobs_count)
FUZZ_SECONDS=${SANITIZE_FUZZ_SECONDS:-60}

ensure_packages clang-14 libclang-rt-14-dev cmake ninja-build libgtest-dev qt6-base-dev

# _GLIBCXX_ASSERTIONS adds the bounds checks of the standard containers, which
# catch an index past a vector's size but inside its capacity (ASan does not).
# fuzzer-no-link only adds the coverage counters libFuzzer needs; outside a
# fuzz target they cost little.
SAN="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
cmake -S "$ROOT" -B "$ASAN_BUILD" -G Ninja \
  -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
  -DCMAKE_CXX_FLAGS="$SAN -D_GLIBCXX_ASSERTIONS" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" -DDBFCHECK_FUZZ=ON >/dev/null
cmake --build "$ASAN_BUILD" -j "$JOBS"

# The slow unwinder on malloc: Qt is built without frame pointers, and only
# its stacks let the suppressions name the Qt functions that keep memory; ten
# frames are enough for them and keep the unwinding cheap.
export ASAN_OPTIONS=detect_leaks=1:fast_unwind_on_malloc=0:malloc_context_size=10:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$ROOT/scripts/lsan.supp:print_suppressions=0
(cd "$ASAN_BUILD" && ctest --output-on-failure -j "$JOBS" --timeout 600)

# The same verdicts from both builds over the real-world tables.
CORPUS=${DBFCHECK_CORPUS:-$(corpus_dir)}
if [[ -d $CORPUS && -x $BUILD/dbfcheck && -x $ASAN_BUILD/dbfcheck ]]; then
  RUN=$ASAN_BUILD/corpus-run
  rm -rf "$RUN"
  mkdir -p "$RUN/tables"
  cp -r "$CORPUS"/. "$RUN/tables/"
  chmod -R u+w "$RUN/tables"
  find "$RUN/tables" -type f -iname '*.dbf' | sort | sed 's/\.[dD][bB][fF]$//' >"$RUN/tables.lst"
  verdicts() {  # build label
    local status=0
    # A PATH without a text viewer: none is started for a failed table.
    (cd "$RUN" && PATH=$RUN/no-viewer "$1/dbfcheck" -t tables.lst >"$2.out" 2>&1) || status=$?
    mv "$RUN/result.txt" "$RUN/result-$2.txt"
    echo "exit status $status" >>"$RUN/result-$2.txt"
  }
  verdicts "$BUILD" normal
  verdicts "$ASAN_BUILD" asan
  if ! cmp -s "$RUN/result-normal.txt" "$RUN/result-asan.txt"; then
    echo "The verdicts over $CORPUS differ between the normal and the sanitizer build:" >&2
    diff "$RUN/result-normal.txt" "$RUN/result-asan.txt" >&2 || true
    cat "$RUN/asan.out" >&2
    exit 1
  fi
  echo "corpus: the same verdicts from both builds ($(wc -l <"$RUN/tables.lst") tables)"
else
  echo "corpus: skipped (needs $CORPUS and both builds of dbfcheck)"
fi

if [[ $FUZZ_SECONDS != 0 ]]; then
  # The fuzz runs take their own sanitizer options (fuzz.sh).
  ASAN_OPTIONS= UBSAN_OPTIONS= FUZZ_BUILD=$ASAN_BUILD "$ROOT/scripts/fuzz.sh" "$FUZZ_SECONDS"
fi
