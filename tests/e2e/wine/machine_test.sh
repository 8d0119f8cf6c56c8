#!/usr/bin/env bash
# The machine of its own, tried on programs that do not end: past its own deadline a program says
# what it waited for and ends; a program that keeps no deadline is ended by this script's backstop,
# which says so; and when CTest kills the script outright, the reaper stops the server. In each case
# no Wine server of the machine is left behind and its prefix is gone.
#   machine_test.sh TEMPLATE WORK HARNESS_PROGRAM CHECKER_STANDIN
set -uo pipefail
template=$1 work=$2 harness=$3 standin=$4
machine=$(dirname "${BASH_SOURCE[0]}")/machine_of_its_own.sh
rm -rf "$work"
mkdir -p "$work"
failed=0 cases=0

# The prefix's device and inode, recorded before Wine starts: its server's folder is named by them.
cat >"$work/record.sh" <<'EOF'
#!/bin/sh
printf 'server-%x-%x\n' $(stat -c '%d %i' "$1") >"$2"
EOF
chmod +x "$work/record.sh"

# The Wine servers, of any prefix, that work in the folder named in the file.
servers_of() {
  local pid folder
  folder=$(cat "$1" 2>/dev/null) || return
  [ -n "$folder" ] || return
  for pid in $(pgrep wineserver); do
    [ "$(basename "$(readlink "/proc/$pid/cwd" 2>/dev/null)")" = "$folder" ] && echo "$pid"
  done
}

verdict() {
  cases=$((cases + 1))
  if [ -n "$2" ]; then
    echo "FAILED $1: $2"
    failed=$((failed + 1))
  else
    echo "passed: $1"
  fi
}

# The server and the prefix are gone (the reaper may need a few seconds).
left_behind() {
  local record=$1 prefix=$2
  for _ in $(seq 60); do
    [ -z "$(servers_of "$record")" ] && [ ! -d "$prefix" ] && return
    sleep 0.5
  done
  [ -n "$(servers_of "$record")" ] && printf "; %s" "its Wine server $(servers_of "$record") is still running"
  [ -d "$prefix" ] && printf "; %s" "its prefix $prefix is still there"
}

run_machine() {
  local name=$1
  shift
  CORVANE_MACHINE_FIXTURES=$work/record.sh CORVANE_MACHINE_FIXTURES_ARGUMENTS=$work/$name.server \
    "$machine" "$template" "$work/$name" "$@" >"$work/$name.out" 2>&1
}

# A checker stand-in that never ends, and keeps no deadline of its own.
mkdir -p "$work/hanging"
cp "$standin" "$work/hanging/Dbvetter.exe"
echo hang >"$work/hanging/Dbvetter.exe.behaviour"

# 1. Past its own deadline: the program's line names the test and the wait.
CORVANE_E2E_DEADLINE=3 run_machine own-deadline "$harness" --gtest_also_run_disabled_tests \
  --gtest_filter=Harness.DISABLED_WaitsForEver
status=$?
problem=
grep -q "^-- DEADLINE: this program ran past its deadline of 3 s .* in the test Harness.DISABLED_WaitsForEver, waiting for an answer that never comes." \
  "$work/own-deadline.out" || problem="no deadline line: $(cat "$work/own-deadline.out")"
[ "$status" -eq 0 ] && problem="$problem; the script answered 0"
problem="$problem$(left_behind "$work/own-deadline.server" "$work/own-deadline")"
verdict "a program past its own deadline" "${problem#; }"

# 2. A program without a deadline of its own: the script ends it 30 s after the deadline.
CORVANE_E2E_DEADLINE=1 run_machine backstop "$work/hanging/Dbvetter.exe"
status=$?
problem=
grep -q "^-- Dbvetter.exe still ran 30 s past its own deadline of 1 s .*: ended, with its Wine server" \
  "$work/backstop.out" || problem="no line of the script: $(cat "$work/backstop.out")"
[ "$status" -eq 124 ] || problem="$problem; the script answered $status, not 124"
problem="$problem$(left_behind "$work/backstop.server" "$work/backstop")"
verdict "a program that keeps no deadline" "${problem#; }"

# 3. The script killed outright with everything it started, as CTest does past a test's TIMEOUT.
rm -f "$work/hanging/Dbvetter.exe.cmdline"
CORVANE_MACHINE_FIXTURES=$work/record.sh CORVANE_MACHINE_FIXTURES_ARGUMENTS=$work/killed.server \
  setsid "$machine" "$template" "$work/killed" "$work/hanging/Dbvetter.exe" >"$work/killed.out" 2>&1 </dev/null &
script=$!
for _ in $(seq 120); do [ -n "$(servers_of "$work/killed.server")" ] && [ -f "$work/hanging/Dbvetter.exe.cmdline" ] && break; sleep 0.5; done
problem=
[ -n "$(servers_of "$work/killed.server")" ] || problem="its Wine server never started"
kill -KILL -- "-$script" 2>/dev/null
wait "$script" 2>/dev/null
problem="$problem$(left_behind "$work/killed.server" "$work/killed")"
verdict "the script killed outright" "${problem#; }"

if [ "$failed" -ne 0 ]; then
  echo "machine test: $failed of $cases cases FAILED"
  exit 1
fi
echo "machine test: all $cases cases leave no Wine server behind"
