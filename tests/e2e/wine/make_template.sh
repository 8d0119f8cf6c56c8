#!/usr/bin/env bash
# The clean Wine prefix that every Wine machine of a build is copied from (with cp -a: never hard
# links, through which a server would rewrite the template's registry). Made offline and without a
# display; nothing ever runs in it afterwards.
#   make_template.sh TEMPLATE LOG
set -euo pipefail
template=$1
log=$2
export WINEPREFIX=$template.new WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
rm -rf "$WINEPREFIX"
wineboot -i </dev/null >"$log" 2>&1
# A crashing program would otherwise open a debugger dialog and hang.
wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f </dev/null >>"$log" 2>&1
# A service made while the first boot settles would be lost.
wineserver -w
# Whole or not at all: an interrupted build leaves no half template behind.
rm -rf "$template"
mv "$WINEPREFIX" "$template"
