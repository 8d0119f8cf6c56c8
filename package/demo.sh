#!/usr/bin/env bash
# The main job, as an installer engineer would watch it: an installed Corvane 6.9.5.0 is upgraded
# by "Corvane MongoDB Upgrade" through msiexec with a verbose log, then the same upgrade is tried
# against a host program that is too old. Called by ./run demo inside its Wine prefix, with the
# build folder as the argument.
set -euo pipefail

build=$1
artifacts=$build/tests/e2e
drive_c=$WINEPREFIX/drive_c
app="$drive_c/Program Files/Corvane"
work=$drive_c/corvane-demo
mkdir -p "$work" "$drive_c/Program Files/Corvane Tools"
cp "$artifacts"/CorvanePrevious64.msi "$build"/package/CorvaneMongoDBUpgrade.msi "$work"/
cp "$artifacts"/dbvetter_standin.exe "$drive_c/Program Files/Corvane Tools/Dbvetter.exe"

# Windows commands go through a .cmd file: it quotes the Windows way and reports the whole exit
# code (the shell sees it modulo 256).
run_cmd() {
  printf '%s\r\n' "@echo off" "$1" "echo exit code %ERRORLEVEL%> C:\\corvane-demo\\exit.txt" > "$work/step.cmd"
  wine cmd /c 'C:\corvane-demo\step.cmd' </dev/null >"$work/step.out" 2>&1 || true
  tr -d '\r' < "$work/exit.txt"
}

# The library's own lines: those between the engine's start and end lines of its four actions.
show_actions() {
  iconv -f cp1252 -t utf-8 "$1" | tr -d '\r' | awk '
    /^Action start .*: (VerifyCorvaneMinVersion|RunDbvetterLaunch|SetStampUpgradeData|PreserveHostExeConfig)\.$/ {inside=1; print; next}
    /^Action ended .*: (VerifyCorvaneMinVersion|RunDbvetterLaunch|SetStampUpgradeData|PreserveHostExeConfig)\./ {inside=0; print; print ""; next}
    inside {print "    " $0}'
}

install_previous_corvane() {
  echo "-- installing Corvane 6.9.5.0 (the product to be upgraded): $(run_cmd 'msiexec /i C:\corvane-demo\CorvanePrevious64.msi /qn')"
  cp "$artifacts/$1" "$app/Corvane.Host.exe"
  run_cmd 'sc delete Corvane' >/dev/null
  echo "-- registering the Corvane service for Corvane.Host.exe ($1): $(run_cmd 'sc create Corvane binPath= "\"C:\Program Files\Corvane\Corvane.Host.exe\" -service"')"
}

upgrade() {
  run_cmd "msiexec /i C:\\corvane-demo\\CorvaneMongoDBUpgrade.msi $1 /l*v C:\\corvane-demo\\$2 AI_DBVETTER.EXE=\"C:\\Program Files\\Corvane Tools\\Dbvetter.exe\""
}

echo
echo "== 1. Upgrading Corvane 6.9.5.0"
install_previous_corvane host_at_minimum.exe
echo "-- files before: $(ls "$app" | tr '\n' ' ')"
echo "-- msiexec /i CorvaneMongoDBUpgrade.msi /qn /l*v upgrade.log: $(upgrade /qn upgrade.log)"
echo
show_actions "$work/upgrade.log"
echo "-- files after: $(ls "$app" | tr '\n' ' ')"
echo "-- the checker was started as: $(iconv -f utf-16le -t utf-8 "$drive_c/Program Files/Corvane Tools/Dbvetter.exe.cmdline")"

echo
echo "== 2. The same upgrade against a Corvane host at 6.9.4.2 (the warning box is answered with OK)"
run_cmd 'msiexec /x C:\corvane-demo\CorvaneMongoDBUpgrade.msi /qn' >/dev/null
rm -f "$app/Corvane.Host.exe.config.old"  # no package owns the preserved copy
install_previous_corvane host_below_minimum.exe
# Under /qn the installer shows no window of its own, so the one visible window of an msiexec process
# (Wine names an X window's class after the program) is the action's box, whatever its caption.
( for _ in $(seq 600); do
    box=$(xdotool search --onlyvisible --class '^msiexec\.exe$' 2>/dev/null | head -n 1) || true
    if [ -n "$box" ]; then
      echo "-- a warning box appeared: the installer waits until it is closed"
      sleep 1  # let it paint
      import -window "$box" "PNG8:$build/warning-box.png"
      echo "-- the box, as the installer shows it: $build/warning-box.png"
      xdotool key --window "$box" Return 2>/dev/null
      break
    fi
    sleep 0.1
  done ) &
closer=$!
echo "-- msiexec /i CorvaneMongoDBUpgrade.msi /qn /l*v refused.log: $(upgrade /qn refused.log)"
wait "$closer" || true
echo
show_actions "$work/refused.log"
echo "-- files after: $(ls "$app" | tr '\n' ' ')(nothing was changed; Corvane 6.9.5.0 stays installed)"
echo
echo "The verbose logs: $work/upgrade.log and $work/refused.log"
