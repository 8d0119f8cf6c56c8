#!/usr/bin/env bash
# The package check in a Wine prefix of its own: check_package.sh BUILD PACKAGE WORK [PROPERTY=VALUE ...]
# BUILD is the build folder (the check program, the e2e fixtures and the clean prefix template),
# PACKAGE the author's .msi, WORK the folder the check owns: its prefix (wine/), the engine's log
# of each installation (logs/) and the verdict rows (report.txt). The properties are those the
# author's deployment gives msiexec; the check program checks their form. Needs DISPLAY for the boxes.
# Prints the rows; answers 0 when every row passed, 1 when one failed, 2 when the check could not run.
set -euo pipefail

build=$1 package=$2 work=$3
shift 3
template=$build/wine-template
artifacts=$build/tests/e2e
check_files=("$build/tools/check_package/check_package.exe" "$artifacts/CorvanePrevious64.msi"
             "$artifacts/CorvanePrevious32.msi" "$artifacts/host_6_9_5_0.exe" "$artifacts/host_6_9_4_2.exe"
             "$artifacts/dbvetter_standin.exe")

fail() { echo "check-package: $*" >&2; exit 2; }
# The path is the author's: it is only ever quoted, never evaluated, and only read.
[ -f "$package" ] && [ -r "$package" ] || fail "'$package' is not a readable file"
[ -f "$template/system.reg" ] || fail "no clean Wine prefix in $template (the build makes it)"
[ -n "${DISPLAY:-}" ] || fail "no DISPLAY: the warning boxes need one (./run check-package starts it)"
for file in "${check_files[@]}"; do [ -f "$file" ] || fail "$file is missing: build first"; done

prefix=$work/wine
rm -rf "$work"
mkdir -p "$work"
"$(dirname "${BASH_SOURCE[0]}")/../../tests/e2e/wine/copy_template.sh" "$template" "$prefix"
# Nothing outside the prefix is reachable from it: C: is its only drive, and the user folders that
# Wine links to the home folder become plain folders of the prefix.
find "$prefix/dosdevices" -mindepth 1 -maxdepth 1 ! -name c: -exec rm -f {} +
find "$prefix/drive_c" -type l -print0 | while IFS= read -r -d '' link; do rm -f "$link" && mkdir -p "$link"; done

check=$prefix/drive_c/check-package
mkdir -p "$check/package"
cp "${check_files[@]}" "$check/"
# Under a fixed name: the author's file name never reaches a Windows command line.
cp -- "$package" "$check/package/package.msi"
[ -f "$(dirname -- "$package")/Dbvetter.exe" ] && cp "$artifacts/dbvetter_standin.exe" "$check/package/Dbvetter.exe"

export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
trap 'wineserver -k >/dev/null 2>&1 || true; wineserver -w >/dev/null 2>&1 || true' EXIT
setsid wineserver -p 600 </dev/null >/dev/null 2>&1
setsid wine wineboot </dev/null >/dev/null 2>&1

# Each installation has a deadline of its own (240 s); this one is for the whole check.
status=0
(cd "$check" && timeout -k 10 900 wine 'C:\check-package\check_package.exe' 'C:\check-package\package\package.msi' "$@") \
  </dev/null >"$work/report.txt" 2>"$work/stderr.txt" || status=$?
[ -d "$check/logs" ] && mv "$check/logs" "$work/logs"
tr -d '\r' <"$work/report.txt"
# A crashing Windows program exits 0: only the check's own closing line counts.
closing=$(grep -E '^check-package: [0-9]+ rows, [0-9]+ passed, [0-9]+ failed' "$work/report.txt" | tr -d '\r' || true)
if [ -z "$closing" ]; then
  tr -d '\r' <"$work/stderr.txt" >&2
  echo "check-package: the check ended without its closing line (exit $status)" >&2
  exit 2
fi
echo "the engine's logs: $work/logs"
[[ $closing == *", 0 failed" ]] && [ "$status" -eq 0 ]
