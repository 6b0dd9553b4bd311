#!/usr/bin/env bash
# The Debian package as a user gets it: builds it (./dev package), installs it
# with apt, runs /usr/bin/dbfcheck -t on the sample tables from another
# folder, checks result.txt, the manual page, the menu entry and lintian, and
# removes the package again.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$ROOT/scripts/lib.sh"
SUDO=""
[[ $(id -u) -ne 0 ]] && SUDO=sudo
APT=(env DEBIAN_FRONTEND=noninteractive $SUDO apt-get -y -q -o DPkg::Lock::Timeout=600)

fail() { echo "package-test: $*" >&2; exit 1; }

ensure_packages lintian desktop-file-utils man-db

if dpkg-query -W -f='${Status}' dbfcheck 2>/dev/null | grep -q "install ok installed"; then
  fail "a dbfcheck package is installed on this machine already; remove it first (apt-get remove dbfcheck)"
fi

deb=$("$ROOT/dev" package | tail -n 1)
[[ -f $deb ]] || fail "no package built"
echo "package-test: $deb"
depends=$(dpkg-deb -f "$deb" Depends)
for p in libqt6widgets6 libc6 qt6-translations-l10n; do
  grep -q "\b$p\b" <<<"$depends" || fail "Depends lacks $p: $depends"
done

WORK=$(mktemp -d)
installed=""
cleanup() {
  [[ -n $installed ]] && "${APT[@]}" purge dbfcheck >/dev/null 2>&1 || true
  rm -rf "$WORK"
}
trap cleanup EXIT

# lintian: no errors (warnings are shown, not fatal).
lintian_out=$(lintian --allow-root "$deb" 2>&1 || true)
[[ -n $lintian_out ]] && echo "$lintian_out"
if grep -q '^E:' <<<"$lintian_out"; then fail "lintian reports errors"; fi

if ! log=$(cd "$(dirname "$deb")" && "${APT[@]}" install --no-install-recommends "./$(basename "$deb")" 2>&1); then
  echo "$log" >&2
  fail "apt-get install"
fi
installed=1
[[ -x /usr/bin/dbfcheck ]] || fail "/usr/bin/dbfcheck missing after install"

# The batch run from a folder other than the tables'. A stand-in xdg-open
# records that the viewer was asked for result.txt.
mkdir -p "$WORK/tables" "$WORK/run" "$WORK/bin"
cp "$ROOT"/examples/*.[dD][bB][fFtT] "$WORK/tables/"
cp -r "$WORK/tables" "$WORK/tables.orig"
grep -v '^#' "$ROOT/examples/samples.lst" | sed '/^$/d; s|^|../tables/|' >"$WORK/run/list.lst"
cat >"$WORK/bin/xdg-open" <<EOF
#!/bin/sh
printf '%s\n' "\$1" >"$WORK/viewer"
EOF
chmod +x "$WORK/bin/xdg-open"
status=0
(cd "$WORK/run" && PATH="$WORK/bin:/usr/bin:/bin" /usr/bin/dbfcheck -t list.lst 2>"$WORK/stderr") || status=$?
[[ $status -eq 0 ]] || fail "dbfcheck -t ended with status $status: $(cat "$WORK/stderr")"
[[ ! -s $WORK/stderr ]] || fail "dbfcheck -t wrote to stderr: $(cat "$WORK/stderr")"
printf '%s\r\n' \
  "[../tables/clients] OK" "[../tables/bad_char] Error" "[../tables/bad_numeric] Error" \
  "[../tables/bad_date] Error" "[../tables/bad_logical] Error" "[../tables/NOTES] Error" \
  "[../tables/count_mismatch]   В базе данных несоответствие количества строк." \
  "  Его полная проверка не может быть произведена." "" "OK" |
  iconv -f UTF-8 -t CP1251 >"$WORK/expected.txt"
cmp "$WORK/expected.txt" "$WORK/run/result.txt" || fail "result.txt differs from the expected verdicts"
diff -r "$WORK/tables.orig" "$WORK/tables" >/dev/null || fail "the batch run changed a table"
for _ in $(seq 50); do [[ -s $WORK/viewer ]] && break; sleep 0.1; done
[[ $(cat "$WORK/viewer" 2>/dev/null) == "$WORK/run/result.txt" ]] || fail "the viewer was not asked for result.txt"

# The usage and the version on standard output, exit status 0.
usage=$(/usr/bin/dbfcheck --help) || fail "dbfcheck --help ended with status $?"
grep -q 'dbfcheck -t СПИСОК' <<<"$usage" && grep -q 'result.txt' <<<"$usage" || fail "dbfcheck --help: $usage"
version=$(/usr/bin/dbfcheck --version) || fail "dbfcheck --version ended with status $?"
deb_version=$(dpkg-deb -f "$deb" Version)
[[ $version == "dbfcheck ${deb_version%%-*}" ]] || fail "dbfcheck --version: $version"

# Menu entry, icon, manual page.
desktop-file-validate /usr/share/applications/dbfcheck.desktop || fail "desktop-file-validate"
grep -qx 'Exec=dbfcheck %f' /usr/share/applications/dbfcheck.desktop || fail "menu entry does not start the window on a file"
grep -qx 'MimeType=application/x-dbf;' /usr/share/applications/dbfcheck.desktop || fail "menu entry does not offer itself for dBase tables"
for size in 16 32 48 256; do
  [[ -f /usr/share/icons/hicolor/${size}x${size}/apps/dbfcheck.png ]] || fail "icon ${size}x${size} missing"
done
[[ -f /usr/share/icons/hicolor/scalable/apps/dbfcheck.svg ]] || fail "scalable icon missing"
page=$(MANPAGER=cat MANWIDTH=100 LANG=C.UTF-8 man dbfcheck 2>&1) || fail "man dbfcheck: $page"
grep -q 'result.txt' <<<"$page" && grep -q 'КОД ВОЗВРАТА' <<<"$page" || fail "man dbfcheck shows no manual page"

# Removal leaves nothing behind.
files=$(dpkg -L dbfcheck | grep -v '/$' || true)
"${APT[@]}" purge dbfcheck >/dev/null
installed=""
[[ ! -e /usr/bin/dbfcheck ]] || fail "/usr/bin/dbfcheck left after removal"
while read -r f; do
  [[ -z $f || -d $f ]] && continue
  [[ ! -e $f ]] || fail "$f left after removal"
done <<<"$files"
echo "package-test: installed, ran, removed: ok"
