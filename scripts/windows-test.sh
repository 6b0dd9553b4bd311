#!/usr/bin/env bash
# The Windows build and its tests: cross-compiles the batch program and the
# test programs with MinGW-w64 (CMake preset "windows", into build-windows) and
# runs them under Wine, then runs dbfcheck.exe on the sample tables and on a few
# batch cases of its own, and the console companion dbfcheck.com in cmd.
#
#   scripts/windows-test.sh          (./dev test calls it)
#
# The Wine prefix is made once per machine in ${XDG_CACHE_HOME:-~/.cache}/dbfcheck-wine
# (DBFCHECK_WINEPREFIX overrides it). Runs on one machine take turns on it.
# Exit status 0 when everything passed.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
source "$ROOT/scripts/lib.sh"
JOBS=$(jobs_count)
WIN_BUILD=$ROOT/build-windows
NATIVE_BUILD=${BUILD:-$ROOT/build}

ensure_packages cmake ninja-build googletest g++-mingw-w64-x86-64-posix wine64

# --- Wine ------------------------------------------------------------------------
WINE=/usr/lib/wine/wine64
[[ -x $WINE ]] || WINE=$(command -v wine64 || command -v wine)
WINESERVER=/usr/lib/wine/wineserver
[[ -x $WINESERVER ]] || WINESERVER=$(command -v wineserver)

export WINEPREFIX=${DBFCHECK_WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/dbfcheck-wine}
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono or Gecko installers
unset DISPLAY WAYLAND_DISPLAY               # no desktop: nothing may wait for a window
mkdir -p "$(dirname "$WINEPREFIX")"
exec 9>"$WINEPREFIX.lock"
flock 9

stop_wine() { "$WINESERVER" -k 2>/dev/null || true; }
trap stop_wine EXIT

if [[ ! -f $WINEPREFIX/system.reg ]]; then
  echo "Preparing the Wine prefix $WINEPREFIX"
  "$WINE" wineboot --init >/dev/null 2>&1 || true
  timeout 300 "$WINESERVER" -w || "$WINESERVER" -k
  [[ -f $WINEPREFIX/system.reg ]] || { echo "wineboot did not make the prefix $WINEPREFIX" >&2; exit 1; }
fi

# --- build -------------------------------------------------------------------------
cmake --preset windows >/dev/null
# The preset builds what runs here: the batch program, the test programs of
# the platform, the engine, the checker and the batch run, and their helpers.
cmake --build --preset windows -j "$JOBS"

# --- test programs ---------------------------------------------------------------
# Tests that cannot run on Windows as written, per program, one gtest name
# (or pattern) a line. None at present.
EXCLUDE_test_platform=()
EXCLUDE_test_engine=()
EXCLUDE_test_checker=()
EXCLUDE_test_batch=()

PASSED=0
FAILED=0
FAILED_PROGRAMS=()
LOGS=$(mktemp -d)

run_tests() {
  local name=$1 exe=$WIN_BUILD/tests/$1.exe log=$LOGS/$1.log
  local -n excluded=EXCLUDE_$1
  [[ -f $exe ]] || { echo "(no $name in this build)"; return 0; }
  echo "=== $name.exe under Wine ==="
  local args=(--gtest_color=no)
  if ((${#excluded[@]})); then
    local IFS=:
    args+=("--gtest_filter=-${excluded[*]}")
    echo "left out on Windows: ${#excluded[@]} tests"
  fi
  local status=0
  # The programs write CR LF line ends; the log is kept with LF only.
  timeout 900 "$WINE" "$exe" "${args[@]}" 2>&1 | tr -d '\r' >"$log" || status=$?  # pipefail: the program's status
  grep -E '^\[  (FAILED|SKIPPED) |^\[==========\]|^\[  PASSED  \]|: Failure$' "$log" || true
  local p f
  p=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\{0,1\}\.$/\1/p' "$log" | tail -n 1)
  f=$(sed -n 's/^ *\([0-9]*\) FAILED TESTS\{0,1\}$/\1/p' "$log" | tail -n 1)
  PASSED=$((PASSED + ${p:-0}))
  FAILED=$((FAILED + ${f:-0}))
  if ((status != 0)); then
    FAILED_PROGRAMS+=("$name")
    if [[ -z $f ]]; then
      FAILED=$((FAILED + 1))
      echo "$name.exe ended with status $status:"
      tail -n 30 "$log"
    fi
  fi
}

for t in test_platform test_engine test_checker test_batch; do run_tests "$t"; done
# The checker tests once more with the runs of every table read by two
# workers, in small runs (as tests/CMakeLists.txt registers them).
export DBFCHECK_TEST_RUN_WORKERS=2 DBFCHECK_TEST_RUN_BYTES=1000
run_tests test_checker
unset DBFCHECK_TEST_RUN_WORKERS DBFCHECK_TEST_RUN_BYTES

# --- batch runs of dbfcheck.exe --------------------------------------------------
# Each case runs in a folder of its own with a stand-in notepad.exe in it (the
# shell looks for "notepad" in the current directory first), which records the
# parameters it was started with in notepad-call.txt.
EXE=$WIN_BUILD/dbfcheck.exe
STUB=$WIN_BUILD/tests/notepad_stub.exe
SCRATCH=$(mktemp -d)

# winpath DIR: the path Wine's programs see for DIR (root directory as drive Z:)
winpath() { printf 'Z:%s' "${1//\//\\}"; }

batch_case() {  # NAME: prints the case's folder, made empty, with the stand-in
  local dir=$SCRATCH/$1
  mkdir -p "$dir"
  cp "$STUB" "$dir/notepad.exe"
  echo "$dir"
}

# run_batch DIR ARGS...: runs dbfcheck.exe in DIR (in the locale RUN_LANG when
# set); sets RUN_STATUS
run_batch() {
  local dir=$1
  shift
  RUN_STATUS=0
  (cd "$dir" && ${RUN_LANG:+env LANG=$RUN_LANG LC_ALL=$RUN_LANG} timeout 120 "$WINE" "$EXE" "$@" \
    >stdout.txt 2>stderr.txt) || RUN_STATUS=$?
}

# russian_locale: prints a Russian UTF-8 locale's name, made when there is none
# (Wine takes its ANSI code page, 1251, from it)
russian_locale() {
  locale -a 2>/dev/null | grep -qix 'ru_RU.utf8' || localedef -i ru_RU -f UTF-8 ru_RU.UTF-8 2>/dev/null || true
  locale -a 2>/dev/null | grep -qix 'ru_RU.utf8' && echo ru_RU.UTF-8
}

# viewer_call DIR: the stand-in's record, waiting up to 10 s for it; empty when none
viewer_call() {
  local i
  for ((i = 0; i < 100; i++)); do
    [[ -f $1/notepad-call.txt ]] && { cat "$1/notepad-call.txt"; return 0; }
    sleep 0.1
  done
}

CHECK_LABEL="batch run"

if [[ -f $EXE && -f $STUB ]]; then
  echo "=== dbfcheck.exe batch runs under Wine ==="

  # The sample tables: same verdicts as the native program, Notepad on result.txt.
  if compgen -G "$ROOT/examples/*.lst" >/dev/null; then
    d=$(batch_case samples)
    cp "$ROOT"/examples/*.[dD][bB][fFtT] "$ROOT"/examples/*.lst "$d"/
    (cd "$d" && sha256sum ./*.[dD][bB][fFtT] >"$SCRATCH/samples.sums")
    run_batch "$d" -t samples.lst
    check "samples: exit status 0 (was $RUN_STATUS)" test "$RUN_STATUS" -eq 0
    check "samples: result.txt written" test -f "$d/result.txt"
    check "samples: no table changed" bash -c "cd '$d' && sha256sum --quiet -c '$SCRATCH/samples.sums'"
    if grep -q $'Error\r$' "$d/result.txt" 2>/dev/null; then
      check "samples: Notepad opened on result.txt" test "$(viewer_call "$d")" = "$(winpath "$d")\\result.txt"
    fi
    if [[ -x $NATIVE_BUILD/dbfcheck ]]; then
      n=$SCRATCH/samples-native
      mkdir -p "$n"
      cp "$ROOT"/examples/*.[dD][bB][fFtT] "$ROOT"/examples/*.lst "$n"/
      (cd "$n" && PATH=/nonexistent "$NATIVE_BUILD/dbfcheck" -t samples.lst >/dev/null 2>&1) || true
      check "samples: result.txt the same bytes as the native program's" cmp -s "$d/result.txt" "$n/result.txt"
    fi
  fi

  # A missing list file, or a folder: an error naming it, exit status 1,
  # nothing written, no Notepad.
  for name in nolist.lst folder.lst; do
    d=$(batch_case "missing-list-$name")
    mkdir -p "$d/folder.lst"
    run_batch "$d" -t "$name"
    check "missing list $name: exit status 1 (was $RUN_STATUS)" test "$RUN_STATUS" -eq 1
    check "missing list $name: the message names it" grep -q "$name" "$d/stderr.txt"
    check "missing list $name: no result.txt" test ! -e "$d/result.txt"
    sleep 0.5
    check "missing list $name: Notepad not opened" test ! -e "$d/notepad-call.txt"
  done

  # Only comments and empty lines, CR LF line ends: empty result.txt, no Notepad.
  d=$(batch_case empty-list)
  printf '# nothing\r\n\r\n#x\r\n' >"$d/list.lst"
  run_batch "$d" -t list.lst
  check "empty list: exit status 0 (was $RUN_STATUS)" test "$RUN_STATUS" -eq 0
  check "empty list: result.txt empty" test -f "$d/result.txt" -a ! -s "$d/result.txt"
  sleep 0.5
  check "empty list: Notepad not opened" test ! -e "$d/notepad-call.txt"

  # A listed table without .dbf: exit status 1, result.txt ends with its prefix.
  d=$(batch_case missing-table)
  printf 'nosuch\r\n' >"$d/list.lst"
  run_batch "$d" -t list.lst
  check "missing table: exit status 1 (was $RUN_STATUS)" test "$RUN_STATUS" -eq 1
  check "missing table: result.txt holds the prefix" test "$(cat "$d/result.txt" 2>/dev/null)" = "[nosuch] "
  sleep 0.5
  check "missing table: Notepad not opened" test ! -e "$d/notepad-call.txt"

  # A user without write access (nobody, when this runs as root; Wine lets
  # root write read-only files): the read-only open test, and a batch run on
  # read-only tables with the native program's verdicts and no byte changed.
  # A Wine prefix of nobody's own.
  if [[ $(id -u) -eq 0 ]] && id nobody >/dev/null 2>&1 && command -v runuser >/dev/null; then
    chmod 755 "$SCRATCH"
    nb=$SCRATCH/nobody
    d=$(batch_case nobody/ro)
    chown nobody "$nb" "$d"
    cp "$WIN_BUILD/tests/test_platform.exe" "$EXE" "$nb"/
    cp "$ROOT/examples/bad_char.dbf" "$ROOT/examples/clients.dbf" "$d"/
    chmod 0444 "$d"/*.dbf
    printf 'bad_char\r\nclients\r\n' >"$d/list.lst"
    (cd "$d" && sha256sum ./*.dbf >"$SCRATCH/nobody.sums")
    # The prefix lock (fd 9) is not handed on: a Wine process of nobody's that
    # outlived the run would hold it and make the next run wait for ever.
    as_nobody() { runuser -u nobody -- env HOME="$nb" WINEPREFIX="$nb/prefix" WINEDEBUG=-all \
      WINEDLLOVERRIDES="mscoree,mshtml=" "$@" 9>&-; }
    (cd "$nb" && as_nobody timeout 300 "$WINE" test_platform.exe --gtest_color=no \
      --gtest_filter='FileWin32.ReadOnly*' 2>&1 | tr -d '\r' >"$nb/test.log") || true
    check "as nobody: the read-only open test passed, not skipped" \
      bash -c "grep -q '^\[  PASSED  \] 1 test' '$nb/test.log' && ! grep -q SKIPPED '$nb/test.log'"
    NB_STATUS=0
    (cd "$d" && as_nobody timeout 120 "$WINE" "$nb/dbfcheck.exe" -t list.lst >stdout.txt 2>stderr.txt) || NB_STATUS=$?
    check "as nobody: read-only tables checked, exit status 0 (was $NB_STATUS)" test "$NB_STATUS" -eq 0
    if [[ -x $NATIVE_BUILD/dbfcheck ]]; then
      n=$SCRATCH/nobody-native
      mkdir -p "$n"
      cp "$d"/*.dbf "$d/list.lst" "$n"/
      (cd "$n" && PATH=/nonexistent "$NATIVE_BUILD/dbfcheck" -t list.lst >/dev/null 2>&1) || true
      check "as nobody: result.txt the native program's" cmp -s "$d/result.txt" "$n/result.txt"
    fi
    check "as nobody: no table changed" bash -c "cd '$d' && sha256sum --quiet -c '$SCRATCH/nobody.sums'"
    as_nobody "$WINESERVER" -k 2>/dev/null || true
    # Wine may leave a console host of that prefix behind its server.
    for p in $(pgrep -u nobody || true); do
      tr '\0' '\n' <"/proc/$p/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$nb/prefix" && kill -9 "$p" 2>/dev/null || true
    done
  else
    echo "(not root: no run as a user without write access)"
  fi

  # Without the stand-in, Wine's own Notepad finds no desktop: the run neither
  # waits for it nor fails.
  d=$SCRATCH/real-notepad
  mkdir -p "$d"
  cp "$ROOT/examples/bad_char.dbf" "$d/"
  printf 'bad_char\r\n' >"$d/list.lst"
  run_batch "$d" -t list.lst
  check "real Notepad: exit status 0 without waiting (was $RUN_STATUS)" test "$RUN_STATUS" -eq 0

  # Names in the encodings users have, on a Russian Windows (ANSI code page
  # 1251): a folder and tables with Russian names, one with a character that
  # 1251 lacks; lists in UTF-8 with and without byte order mark, and in 1251.
  if RUN_LANG=$(russian_locale); then
    d=$(batch_case names)
    mkdir -p "$d/Бухгалтерия"
    cp "$ROOT/examples/bad_char.dbf" "$d/Бухгалтерия/клиенты.dbf"
    cp "$ROOT/examples/clients.dbf" "$d/Бухгалтерия/Счета.dbf"
    cp "$ROOT/examples/bad_char.dbf" "$d/Бухгалтерия/склад-Ω.dbf"
    (cd "$d" && sha256sum Бухгалтерия/* >"$SCRATCH/names.sums")
    # names_case WHAT: the list in $d/list.lst, the expected result.txt in $d.expected
    names_case() {
      rm -f "$d/result.txt" "$d/notepad-call.txt"
      run_batch "$d" -t list.lst
      check "$1: exit status 0 (was $RUN_STATUS)" test "$RUN_STATUS" -eq 0
      check "$1: result.txt holds the lines as read" cmp -s "$d/result.txt" "$d.expected"
      check "$1: Notepad opened on result.txt" test "$(viewer_call "$d")" = "$(winpath "$d")\\result.txt"
    }
    printf '[Бухгалтерия\\клиенты] Error\r\n[Бухгалтерия\\Счета.dbf] OK\r\n[Бухгалтерия\\склад-Ω] Error\r\n' >"$d.expected"
    printf 'Бухгалтерия\\клиенты\r\nБухгалтерия\\Счета.dbf\r\nБухгалтерия\\склад-Ω\r\n' >"$d/list.lst"
    names_case "UTF-8 list"
    printf '\xEF\xBB\xBF' | cat - "$d/list.lst" >"$d/list.bom" && mv "$d/list.bom" "$d/list.lst"
    names_case "UTF-8 list with byte order mark"
    printf 'Бухгалтерия\\клиенты\r\nБухгалтерия\\Счета\r\n' | iconv -f utf-8 -t cp1251 >"$d/list.lst"
    printf '[Бухгалтерия\\клиенты] Error\r\n[Бухгалтерия\\Счета] OK\r\n' | iconv -f utf-8 -t cp1251 >"$d.expected"
    names_case "1251 list"
    check "names: no table changed" bash -c "cd '$d' && sha256sum --quiet -c '$SCRATCH/names.sums'"
    # A missing table there: the message names it readably (standard error
    # redirected to a file is written in the console's code page).
    printf 'Бухгалтерия\\нет\r\n' >"$d/list.lst"
    run_batch "$d" -t list.lst
    check "names: a missing table ends the run (was $RUN_STATUS)" test "$RUN_STATUS" -eq 1
    check "names: the message shows the path" \
      grep -q 'Не удаётся открыть файл "Бухгалтерия\\нет.dbf": файл не найден' <(iconv -f cp1251 -t utf-8 "$d/stderr.txt")
  else
    FAILED=$((FAILED + 1))
    echo "FAILED: no Russian locale for Wine (localedef -i ru_RU -f UTF-8 ru_RU.UTF-8)"
  fi

  # The console companion, as a user types "dbfcheck" at a cmd prompt: cmd
  # finds dbfcheck.com first, which waits for dbfcheck.exe and hands back its
  # exit status and messages.
  CHECK_LABEL="console companion"
  COM=$WIN_BUILD/dbfcheck.com
  # in_cmd DIR COMMAND: runs COMMAND in cmd in DIR beside copies of the two
  # programs; its output (CR LF removed) in $DIR/cmd.txt
  in_cmd() {
    cp "$EXE" "$COM" "$1"/
    (cd "$1" && timeout 120 "$WINE" cmd /c "$2" 2>&1 | tr -d '\r' >cmd.txt) || true
  }
  d=$(batch_case console-missing-table)
  printf 'nosuch\r\n' >"$d/list.txt"
  in_cmd "$d" 'dbfcheck -t list.txt & echo %ERRORLEVEL%'
  check "missing table: exit status 1 after the message" test "$(tail -n 1 "$d/cmd.txt")" = 1
  check "missing table: the message before the status" env LC_ALL=C grep -aq '^dbfcheck: .*nosuch\.dbf' "$d/cmd.txt"
  d=$(batch_case console-samples)
  cp "$ROOT"/examples/*.[dD][bB][fFtT] "$ROOT"/examples/*.lst "$d"/
  in_cmd "$d" 'dbfcheck -t samples.lst & echo %ERRORLEVEL%'
  check "samples: exit status 0 once the run has ended" test "$(cat "$d/cmd.txt")" = 0
  check "samples: result.txt written before the status" test -s "$d/result.txt"
  d=$(batch_case console-help)
  in_cmd "$d" 'dbfcheck --help & echo %ERRORLEVEL%'
  check "--help: the usage, exit status 0" bash -c "grep -q '^  dbfcheck -t ' '$d/cmd.txt' && test \"\$(tail -n 1 '$d/cmd.txt')\" = 0"
  in_cmd "$d" 'dbfcheck --version & echo %ERRORLEVEL%'
  check "--version: the version, exit status 0" test "$(cat "$d/cmd.txt")" = "$(printf 'dbfcheck %s\n0' "$(sed -n 's/^project(dbfcheck VERSION \([0-9.]*\)$/\1/p' "$ROOT/CMakeLists.txt")")"
  CHECK_LABEL="batch run"
else
  FAILED=$((FAILED + 1))
  echo "FAILED: dbfcheck.exe or notepad_stub.exe was not built"
fi

rm -rf "$SCRATCH" "$LOGS"
echo "windows: $PASSED passed, $FAILED failed"
((FAILED == 0 && ${#FAILED_PROGRAMS[@]} == 0))
