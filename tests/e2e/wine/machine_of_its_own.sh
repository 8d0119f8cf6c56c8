#!/usr/bin/env bash
# Runs one end-to-end program in a Wine machine of its own: a fresh copy of the clean template with
# a server for it alone. The programs create the Corvane service, install products and write
# HKEY_LOCAL_MACHINE and Program Files, so each needs a machine that no other program sees; then
# they can all run at once. The server and the prefix go when the program ends, however it ends
# (a run killed outright leaves them to the next run of the same test, or to ./run's exit).
#   machine_of_its_own.sh TEMPLATE PREFIX PROGRAM [ARGUMENTS...]
set -uo pipefail
template=$1
prefix=$2
shift 2
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

stop() {
  wineserver -k >/dev/null 2>&1
  wineserver -w >/dev/null 2>&1
  rm -rf "$prefix"
}
[ -d "$prefix" ] && stop
trap stop EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
"$(dirname "${BASH_SOURCE[0]}")/copy_template.sh" "$template" "$prefix" || exit 1
# Fixtures only the Linux side can make (owners, modes, links), made before Wine starts: a test
# names the script in CORVANE_MACHINE_FIXTURES, with its arguments after the prefix in
# CORVANE_MACHINE_FIXTURES_ARGUMENTS.
if [ -n "${CORVANE_MACHINE_FIXTURES:-}" ]; then
  "$CORVANE_MACHINE_FIXTURES" "$prefix" ${CORVANE_MACHINE_FIXTURES_ARGUMENTS:-} || exit 1
fi
# The server and the services first, detached, with nothing of this script's output: Wine's
# background services would inherit a pipe and keep its reader waiting. wineboot's desktop keeps the
# DISPLAY it was started with, which is the one this program's boxes need.
setsid wineserver -p 600 </dev/null >/dev/null 2>&1
setsid wine wineboot </dev/null >/dev/null 2>&1
wine "$@" </dev/null
status=$?
exit "$status"
