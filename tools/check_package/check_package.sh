#!/usr/bin/env bash
# The package check: check_package.sh BUILD [OPTIONS] PACKAGE.msi [PROPERTY=VALUE ...]
#   --tables-only   only the table rules, read with msiinfo: no Wine, no display
#   --junit FILE    the rows also as JUnit XML
#   --deadline S    how long one installation may take (180 s)
#   --work DIR      the run's work folder (a new one, or an empty one); by default a new folder
#                   under BUILD/check-package/
#   --check-arguments  check the arguments and stop (./run does this before it builds)
# BUILD is the build folder (the check's program, the e2e fixtures and the clean prefix template).
# The properties are those the author's deployment gives msiexec. Each run has a work folder of its
# own: its Wine prefix (wine/), the engine's log of each installation (logs/), the rows (report.txt),
# its own display and Wine server, which its exit trap stops, and no other. Prints the rows and the
# closing line; answers 0 when no row failed, 1 when one did, 2 when the check could not run.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
fail() { echo "check-package: $*" >&2; exit 2; }
usage="usage: ./run check-package [--tables-only] [--junit FILE] [--deadline SECONDS] [--work DIR] PATH.msi [PROPERTY=VALUE ...]"

[ $# -ge 1 ] || fail "$usage"
build=$1
shift
tablesOnly=no junit= deadline=180 work= checkOnly=no
while [ $# -gt 0 ]; do
  case "$1" in
    --tables-only) tablesOnly=yes; shift ;;
    --junit) [ $# -ge 2 ] || fail "--junit needs a file"; junit=$2; shift 2 ;;
    --deadline) [ $# -ge 2 ] || fail "--deadline needs a number of seconds"; deadline=$2; shift 2 ;;
    --work) [ $# -ge 2 ] || fail "--work needs a folder"; work=$2; shift 2 ;;
    --check-arguments) checkOnly=yes; shift ;;
    --) shift; break ;;
    -*) fail "unknown option $1; $usage" ;;
    *) break ;;
  esac
done
[ $# -ge 1 ] || fail "$usage"
package=$1
shift
# The paths are the author's: only ever quoted, never evaluated; the package is only read.
[ -f "$package" ] && [ -r "$package" ] || fail "'$package' is not a readable file"
[[ $deadline =~ ^[1-9][0-9]{0,4}$ ]] || fail "--deadline '$deadline' is not a number of seconds (1 to 99999)"
if [ -n "$junit" ]; then
  [ -d "$(dirname -- "$junit")" ] || fail "--junit '$junit': its folder does not exist"
fi
for setting in "$@"; do
  # A public property: upper-case letters, digits, '_' and '.', not starting with a digit or '.'.
  [[ $setting =~ ^[A-Z_][A-Z0-9_.]*= ]] ||
    fail "'$setting' is not PROPERTY=VALUE with a public (upper-case) property"
done
[ "$checkOnly" = yes ] && exit 0

package=$(realpath -- "$package")
[ -n "$junit" ] && junit=$(realpath -- "$junit")
msiinfo=$(command -v msiinfo) || fail "msiinfo (msitools) is missing"

if [ "$tablesOnly" = yes ]; then
  rows=$(mktemp)
  trap 'rm -f "$rows"' EXIT
  python3 "$here/table_rules.py" "$msiinfo" "$package" >"$rows"
  python3 "$here/report.py" ${junit:+--junit "$junit"} "$rows"
  exit
fi

template=$build/wine-template
artifacts=$build/tests/e2e
check_files=("$build/tools/check_package/check_package.exe" "$artifacts/CorvanePrevious64.msi"
             "$artifacts/CorvanePrevious32.msi" "$build/tools/check_package/CorvanePreviousNoLocation64.msi"
             "$artifacts/host_at_minimum.exe" "$artifacts/host_below_minimum.exe" "$artifacts/dbvetter_standin.exe")
[ -f "$template/system.reg" ] || fail "no clean Wine prefix in $template (the build makes it)"
for file in "${check_files[@]}"; do [ -f "$file" ] || fail "$file is missing: build first"; done

if [ -z "$work" ]; then
  mkdir -p "$build/check-package"
  work=$(mktemp -d "$build/check-package/run-$(date +%Y%m%d-%H%M%S)-XXXX")
else
  mkdir -p -- "$work"
  [ -z "$(ls -A -- "$work")" ] || fail "the work folder '$work' is not empty"
  work=$(realpath -- "$work")
fi
prefix=$work/wine
echo "check-package: $package, in the work folder $work"

# Its own display and Wine server, and only those, go with it.
xvfb_pid=
stop_own() {
  WINEPREFIX=$prefix wineserver -k >/dev/null 2>&1 || true
  WINEPREFIX=$prefix wineserver -w >/dev/null 2>&1 || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" >/dev/null 2>&1 || true
}
trap stop_own EXIT
# Xvfb picks a free display itself, so two runs started together never take the same one.
exec {displayfd}>"$work/display"
Xvfb -displayfd "$displayfd" -screen 0 1024x768x24 -nolisten tcp </dev/null >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec {displayfd}>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "no display could be started (see $work/xvfb.log)"
export DISPLAY=":$(head -n 1 "$work/display")"

"$here/../../tests/e2e/wine/copy_template.sh" "$template" "$prefix"
# C: and D: are the only drives, both inside the prefix, and the user folders that Wine links to the
# home folder become plain folders of the prefix.
find "$prefix/dosdevices" -mindepth 1 -maxdepth 1 ! -name c: -exec rm -f {} +
mkdir -p "$prefix/drive_d"
ln -s ../drive_d "$prefix/dosdevices/d:"
find "$prefix/drive_c" -type l -print0 | while IFS= read -r -d '' link; do rm -f "$link" && mkdir -p "$link"; done

check=$prefix/drive_c/check-package
mkdir -p "$check/package" "$check/planted"
cp "${check_files[@]}" "$check/"
# Under a fixed name: the author's file name never reaches a Windows command line. Its external
# cabinets go with it.
cp -- "$package" "$check/package/package.msi"
while IFS= read -r cabinet; do
  [ -f "$(dirname -- "$package")/$cabinet" ] && cp -- "$(dirname -- "$package")/$cabinet" "$check/package/"
done < <("$msiinfo" export "$package" Media 2>/dev/null | tail -n +4 | cut -f 4 | grep -v '^#' | grep -v '^$' || true)
[ -f "$(dirname -- "$package")/Dbvetter.exe" ] && cp "$artifacts/dbvetter_standin.exe" "$check/package/Dbvetter.exe"

# The planted checker, owned by another account: only root can give it one, and only from Linux
# (Wine cannot change an owner); without root it is writable by everyone instead.
productCode=$("$msiinfo" export "$package" Property 2>/dev/null | awk -F '\t' '$1 == "ProductCode" { print $2 }' | tr -d '\r' || true)
if [[ $productCode =~ ^\{[0-9A-Fa-f-]{36}\}$ ]]; then
  planted=$check/planted/$productCode
  mkdir -p "$planted"
  cp "$artifacts/dbvetter_standin.exe" "$planted/Dbvetter.exe"
  if [ "$(id -u)" -eq 0 ]; then
    chown -R 65534:65534 "$planted"
    echo "owned by another account (Unix uid 65534, which Wine shows as S-1-5-7)" >"$check/planted/owner.txt"
  else
    chmod -R a+rwX "$planted"
    echo "writable by everyone (mode 0777: the check runs without root and cannot change owners)" \
      >"$check/planted/owner.txt"
  fi
fi

export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Wine and the package's own actions run in a sandbox: every file read-only but the work folder, a
# /tmp of its own (the Wine server's socket) with only the display's socket in it, and no network.
# Its processes end with it.
contained() {
  bwrap --ro-bind / / --dev /dev --proc /proc --tmpfs /tmp --ro-bind /tmp/.X11-unix /tmp/.X11-unix \
    --bind "$work" "$work" --unshare-net --unshare-pid --unshare-ipc --die-with-parent --chdir "$check" "$@"
}
command -v bwrap >/dev/null || fail "bwrap (Debian's bubblewrap) is missing: ./run check-package installs it"

python3 "$here/table_rules.py" "$msiinfo" "$package" >"$work/tables.txt"
# Each installation has its deadline; this one is for the whole run: seven installations of the
# package and six of the earlier Corvane, each of which may take its deadline.
status=0
runDeadline=$((deadline * 14 + 120))
contained timeout -k 10 "$runDeadline" sh -c \
  'wineserver -p 600 && wine wineboot && exec wine "C:\\check-package\\check_package.exe" "$@"' check \
  --deadline "$deadline" 'C:\check-package\package\package.msi' "$@" \
  </dev/null >"$work/scenarios.txt" 2>"$work/stderr.txt" || status=$?
[ -d "$check/logs" ] && mv "$check/logs" "$work/logs"
report=0
python3 "$here/report.py" ${junit:+--junit "$junit"} --scenarios "$work/scenarios.txt" --scenarios-exit "$status" \
  --scenarios-errors "$work/stderr.txt" --run-deadline "$runDeadline" "$work/tables.txt" >"$work/report.txt" || report=$?
cat "$work/report.txt"
echo "the engine's logs: logs/ in $work"
exit "$report"
