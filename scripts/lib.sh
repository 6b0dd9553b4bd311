# Shared shell helpers for ./dev and the scripts it calls. Source it.

# ensure_packages PKG...: installs the Debian packages that are missing.
ensure_packages() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  ((${#missing[@]})) || return 0
  echo "Installing: ${missing[*]}"
  local SUDO=""
  [[ $(id -u) -ne 0 ]] && SUDO=sudo
  if [[ -z ${DBFCHECK_APT_UPDATED:-} ]]; then
    $SUDO apt-get update -q
    export DBFCHECK_APT_UPDATED=1
  fi
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
}

jobs_count() { nproc 2>/dev/null || echo 2; }

# Configures build-windows-gui (CMake preset "windows-gui") against the Qt
# prefix in DBFCHECK_QT_MINGW. A build folder configured against another
# prefix (Qt built with other flags) keeps that prefix in its cache, so it is
# configured afresh.
configure_windows_gui() {
  local fresh=()
  grep -qsxF "Qt6_DIR:PATH=$DBFCHECK_QT_MINGW/lib/cmake/Qt6" "$ROOT/build-windows-gui/CMakeCache.txt" || fresh=(--fresh)
  cmake --preset windows-gui "${fresh[@]}" >/dev/null
}

# check DESCRIPTION COMMAND...: runs COMMAND and counts it in PASSED or
# FAILED; a failure is named on a line "FAILED: $CHECK_LABEL: DESCRIPTION".
check() {
  local what=$1
  shift
  if "$@"; then
    PASSED=$((PASSED + 1))
  else
    FAILED=$((FAILED + 1))
    echo "FAILED: ${CHECK_LABEL:-check}: $what"
  fi
}

# start_xvfb FIRST LAST LOG: starts Xvfb on the first free display number in
# [FIRST, LAST) and waits for its socket; sets DISPLAY and XVFB_PID (the
# caller kills it). Scripts that may run side by side take ranges of their own.
start_xvfb() {
  local first=$1 last=$2 log=$3 n i
  XVFB_PID=""
  for ((n = first; n < last; n++)); do
    [[ -e /tmp/.X$n-lock || -e /tmp/.X11-unix/X$n ]] && continue
    Xvfb ":$n" -screen 0 1280x1024x24 -noreset -nolisten tcp >"$log" 2>&1 &
    XVFB_PID=$!
    for ((i = 0; i < 100; i++)); do
      [[ -e /tmp/.X11-unix/X$n ]] && break
      sleep 0.05
    done
    if kill -0 "$XVFB_PID" 2>/dev/null && [[ -e /tmp/.X11-unix/X$n ]]; then
      export DISPLAY=:$n
      return 0
    fi
    XVFB_PID=""
  done
  echo "no free X display for Xvfb" >&2
  return 1
}

# corpus_dir: the real tables by other programs, shared/corpus beside the
# checkout, or beside the checkout a clone was made from; nothing when there
# is none (the corpus tests then say they skipped).
corpus_dir() {
  local origin
  if [[ -d $ROOT/../shared/corpus ]]; then
    (cd "$ROOT/../shared/corpus" && pwd)
    return
  fi
  origin=$(git -C "$ROOT" config --get remote.origin.url 2>/dev/null || true)
  if [[ -n $origin && -d $origin/../shared/corpus ]]; then
    (cd "$origin/../shared/corpus" && pwd)
  fi
}
