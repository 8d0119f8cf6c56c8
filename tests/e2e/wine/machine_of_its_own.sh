#!/usr/bin/env bash
# Runs one end-to-end program in a Wine machine of its own: a fresh copy of the clean template with
# a server for it alone. The programs create the Corvane service, install products and write
# HKEY_LOCAL_MACHINE and Program Files, so each needs a machine that no other program sees; then
# they can all run at once. The server and the prefix go when the program ends, however it ends:
# this script's trap stops them, or, should the script itself be killed outright (CTest past a
# test's TIMEOUT), a reaper outside its process tree does once the script is gone.
#   machine_of_its_own.sh TEMPLATE PREFIX PROGRAM [ARGUMENTS...]
# With CORVANE_E2E_DEADLINE (seconds) the program keeps that deadline itself and says what it was
# waiting for; should it still run 30 s later, this script ends it and says so.
set -uo pipefail
template=$1
prefix=$2
shift 2
deadline=${CORVANE_E2E_DEADLINE:-}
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
# The reaper knows the machine by this file, so that it never stops the server of a later run in
# the same prefix (this script's trap removes the prefix, the file with it).
echo $$ >"$prefix/.machine-owner"
(setsid sh -c 'while kill -0 "$1" 2>/dev/null; do sleep 1; done
               if [ "$(cat "$2/.machine-owner" 2>/dev/null)" = "$1" ]; then
                 WINEPREFIX=$2 wineserver -k; WINEPREFIX=$2 wineserver -w; rm -rf "$2"
               fi' reaper $$ "$prefix" </dev/null >/dev/null 2>&1 &)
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
if [ -z "$deadline" ]; then
  wine "$@" </dev/null
  exit $?
fi
timeout -k 10 $((deadline + 30)) wine "$@" </dev/null
status=$?
if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
  echo "-- $(basename "$1") still ran 30 s past its own deadline of $deadline s ($0): ended, with its Wine server"
fi
exit "$status"
