#!/usr/bin/env bash
# The clean Wine prefix that every Wine machine of a build is copied from, by copy_template.sh.
# Made offline and without a display; nothing ever runs in it afterwards.
#   make_template.sh TEMPLATE LOG
set -euo pipefail
template=$1
log=$2
store=$template-builtins
export WINEPREFIX=$template.new WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
rm -rf "$WINEPREFIX" "$store.new"
wineboot -i </dev/null >"$log" 2>&1
# A crashing program would otherwise open a debugger dialog and hang.
wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f </dev/null >>"$log" 2>&1
# A service made while the first boot settles would be lost.
wineserver -w

# Wine's own programs and DLLs (drive_c holds a copy of each, marked "Wine builtin DLL" after its
# DOS header) are 630 of the prefix's 700 MB and are only ever read. They are kept apart, beside the
# template, and copy_template.sh links them into each copy, so a copy writes 15 MB: seventeen
# machines starting at once took 9 s to copy whole. Prefix updates are turned off, so that nothing
# rewrites them through the links (the copies run the Wine that made the template, and the build
# makes it again when Wine changes).
marker=$(mktemp)
printf 'Wine builtin DLL' >"$marker"
while IFS= read -r -d '' file; do
  cmp -s -i 64:0 -n 16 "$file" "$marker" || continue
  relative=${file#"$WINEPREFIX"/}
  mkdir -p "$store.new/$(dirname "$relative")"
  mv "$file" "$store.new/$relative"
done < <(find "$WINEPREFIX/drive_c" -type f -print0)
rm -f "$marker"
echo disable >"$WINEPREFIX/.update-timestamp"

# Whole or not at all: an interrupted build leaves no half template behind.
rm -rf "$template" "$store"
mv "$store.new" "$store"
mv "$WINEPREFIX" "$template"
