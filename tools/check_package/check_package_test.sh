#!/usr/bin/env bash
# The check's own test: check_package_test.sh BUILD PACKAGES RUNS. Runs check_package.sh on every
# package folder the build made (PACKAGES/<case>/<case>.msi), each in a work folder of its own under
# RUNS, three at a time, and compares each case's whole set of rows and verdicts, and its exit code,
# with what the case must give: every row passes but those it names as failing or not judged.
set -uo pipefail
declare -A noProperties

build=$1 packages=$2 runs=$3
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
rows="tables.product tables.types tables.order tables.secure tables.cabinets checker.place upgrade.answer
      upgrade.actions upgrade.old upgrade.stamp upgrade.earlier upgrade.checker upgrade.location uninstall.box
      uninstall.answer refusal.answer refusal.box refusal.unchanged view32.old view32.stamp custom.old
      custom.stamp nolocation.old nolocation.stamp planted.checker"
allScenarios=$(echo "$rows" | tr ' ' '\n' | grep -v '^tables\.' | grep -v '^$' | sed 's/^/SKIP:/' | tr '\n' ' ')
# An upgrade that fails after the four actions: in each customer scenario the ".old" row says so,
# and nothing is uninstalled.
failsLate="FAIL:upgrade.answer SKIP:upgrade.location SKIP:uninstall.box SKIP:uninstall.answer FAIL:view32.old
           FAIL:custom.old FAIL:nolocation.old"
declare -A expected=(
  [Reference]=""
  [CheckerBesideThePackage]="FAIL:checker.place"
  [NoImpersonateTypes]="FAIL:tables.types"
  [FirstSequenceTypes]="FAIL:tables.types"
  [DetectsIntoAnotherProperty]="FAIL:upgrade.actions FAIL:upgrade.old FAIL:upgrade.stamp FAIL:view32.old FAIL:view32.stamp
                                FAIL:custom.old FAIL:custom.stamp FAIL:nolocation.old FAIL:nolocation.stamp"
  [ActionPropertyNotSecure]="FAIL:tables.secure"
  [NoConditions]="FAIL:uninstall.box FAIL:uninstall.answer"
  [PreserveAfterRemoveExistingProducts]="FAIL:tables.order FAIL:upgrade.old FAIL:view32.old FAIL:custom.old FAIL:nolocation.old"
  [NoChecker]="FAIL:checker.place"
  [CheckerSetByAction]=""
  # RunDbvetterLaunch finds no checker and fails every upgrade: what comes after it is not judged.
  [SetterAfterLaunch]="FAIL:tables.order FAIL:checker.place FAIL:upgrade.answer FAIL:upgrade.actions SKIP:upgrade.old
                       SKIP:upgrade.stamp SKIP:upgrade.earlier FAIL:upgrade.checker SKIP:upgrade.location
                       SKIP:uninstall.box SKIP:uninstall.answer FAIL:view32.old SKIP:view32.stamp FAIL:custom.old
                       SKIP:custom.stamp FAIL:nolocation.old SKIP:nolocation.stamp"
  [CheckerOnCommandLineProgramFiles]=""
  [CheckerOnCommandLineWindowsTemp]="FAIL:checker.place"
  [CheckerOnCommandLineDriveRoot]="FAIL:checker.place"
  [CheckerOnCommandLineDriveD]="FAIL:checker.place"
  [CheckerOnCommandLineDriveE]="SKIP:checker.place"
  [CheckerOnCommandLineShare]="SKIP:checker.place"
  [CheckerOnCommandLineAndBySetter]=""
  [NoArpInstallLocation]="FAIL:upgrade.location"
  [NoAppdir]="FAIL:nolocation.old FAIL:nolocation.stamp"
  [OwnUpgradeCode]=""
  [Wrecked]="FAIL:tables.product FAIL:tables.order $allScenarios"
  # The files cannot be copied after RemoveExistingProducts (1401) took the earlier product away, in
  # a transaction of its own: the customer is left with neither.
  [MissingCabinet]="FAIL:tables.cabinets $failsLate FAIL:upgrade.earlier"
  # Ended at its deadline before RemoveExistingProducts: rolled back, the earlier product kept.
  [Hangs]="$failsLate SKIP:upgrade.earlier"
  [NotADatabase]="FAIL:tables.product SKIP:tables.types SKIP:tables.order SKIP:tables.secure SKIP:tables.cabinets
                  $allScenarios"
)
# Four of its installations wait for their deadline.
declare -A options=([Hangs]="--deadline 60")
# What a case's deployment gives msiexec, when it gives anything.
# Every other case's deployment names the checker in Program Files, the safe place.
safe='AI_DBVETTER.EXE=C:\Program Files\Corvane Tools\Dbvetter.exe'
for case in NoChecker CheckerSetByAction SetterAfterLaunch CheckerBesideThePackage NotADatabase; do
  noProperties[$case]=1
done
declare -A properties=(
  [CheckerOnCommandLineProgramFiles]='AI_DBVETTER.EXE=C:\Program Files\Corvane Tools\Dbvetter.exe'
  [CheckerOnCommandLineWindowsTemp]='AI_DBVETTER.EXE=C:\Windows\Temp\Corvane\Dbvetter.exe'
  [CheckerOnCommandLineDriveRoot]='AI_DBVETTER.EXE=C:\Corvane Tools\Dbvetter.exe'
  [CheckerOnCommandLineDriveD]='AI_DBVETTER.EXE=D:\Corvane Tools\Dbvetter.exe'
  [CheckerOnCommandLineDriveE]='AI_DBVETTER.EXE=E:\Corvane Tools\Dbvetter.exe'
  [CheckerOnCommandLineShare]='AI_DBVETTER.EXE=\\tools-server\corvane\Dbvetter.exe'
  [CheckerOnCommandLineAndBySetter]='AI_DBVETTER.EXE=C:\Corvane Tools\Dbvetter.exe'
)
rm -rf "$runs"
# The checks run from a folder of their own, which must stay empty: nothing is written outside the
# work folder.
mkdir -p "$runs/from"
cd "$runs/from" || exit 1
running=0
# The slowest first, so the others run beside it.
for case in Hangs $(printf '%s\n' "${!expected[@]}" | grep -vx Hangs); do
  given=("${properties[$case]:-$safe}")
  [ -n "${noProperties[$case]:-}" ] && given=()
  ("$here/check_package.sh" "$build" ${options[$case]:-} --work "$runs/$case" --junit "$runs/$case.xml" \
     "$packages/$case/$case.msi" "${given[@]}" </dev/null >"$runs/$case.out" 2>&1
   echo "$?" >"$runs/$case.exit") &
  running=$((running + 1))
  if [ "$running" -ge 3 ]; then wait -n; running=$((running - 1)); fi
done
wait

# VERDICT:row for every row, sorted.
shown() { tr ' ' '\n' | grep -v '^$' | sort | tr '\n' ' ' | sed 's/ $//'; }
wrong=0
printf '%-36s %-6s %s\n' case exit "rows that must fail (F) or be not judged (S) / rows that did"
for case in $(printf '%s\n' "${!expected[@]}" | sort); do
  want=""
  for each in ${expected[$case]}; do
    [[ " $rows " == *[[:space:]]"${each#*:}"[[:space:]]* ]] || want+="$each "
  done
  for row in $rows; do
    verdict=PASS
    for each in ${expected[$case]}; do [ "${each#*:}" = "$row" ] && verdict=${each%%:*}; done
    want+="$verdict:$row "
  done
  want=$(echo "$want" | shown)
  got=$(sed -n 's/^\(PASS\|FAIL\|SKIP\)  \([a-z0-9.]*\):.*/\1:\2/p' "$runs/$case.out" | shown)
  wantExit=0
  [[ " $want " == *" FAIL:"* ]] && wantExit=1
  gotExit=$(cat "$runs/$case.exit")
  closed=$(grep -c '^check-package: [0-9]* rows, ' "$runs/$case.out" || true)
  junitRows=$(grep -c '<testcase ' "$runs/$case.xml" 2>/dev/null || true)
  verdict=ok
  if [ "$got" != "$want" ] || [ "$gotExit" != "$wantExit" ] || [ "$closed" -ne 1 ] ||
     [ "$junitRows" -ne "$(echo "$want" | wc -w)" ]; then
    verdict=WRONG
    wrong=$((wrong + 1))
  fi
  short() { echo "$1" | tr ' ' '\n' | grep -v '^PASS:' | sed 's/^FAIL:/F /; s/^SKIP:/S /' | tr '\n' ',' | sed 's/,$//'; }
  printf '%-36s %s/%s  %s\n' "$case" "$wantExit" "$gotExit" "$verdict"
  printf '    must: %s\n    gave: %s\n' "$(short "$want")" "$(short "$got")"
  [ "$verdict" = ok ] || sed 's/^/      | /' "$runs/$case.out"
done
# A scenario program that crashed after its first row (a Windows program that crashes exits 0):
# the crash a failed row, with Wine's word for it, the rows it never printed not judged.
crashed=$runs/crashed
mkdir -p "$crashed"
printf 'plan: upgrade.answer upgrade.old\nPASS  upgrade.answer: msiexec answered 0\n' >"$crashed/scenarios.txt"
echo 'wine: Unhandled exception 0xc0000417 in thread 10c' >"$crashed/stderr.txt"
: >"$crashed/tables.txt"
python3 "$here/report.py" --scenarios "$crashed/scenarios.txt" --scenarios-exit 0 --scenarios-errors "$crashed/stderr.txt" \
  "$crashed/tables.txt" >"$crashed/report.txt"
crashExit=$?
crashRows=$(sed -n 's/^\(PASS\|FAIL\|SKIP\)  \([a-z0-9.]*\):.*/\1:\2/p' "$crashed/report.txt" | shown)
if [ "$crashRows" != "FAIL:check.scenarios PASS:upgrade.answer SKIP:upgrade.old" ] || [ "$crashExit" -ne 1 ] ||
   ! grep -q '^        wine: Unhandled exception' "$crashed/report.txt"; then
  echo "a crashed scenario program: exit $crashExit, rows $crashRows"
  sed 's/^/      | /' "$crashed/report.txt"
  wrong=$((wrong + 1))
fi

if [ -n "$(ls -A "$runs/from")" ]; then
  echo "the checks wrote into the folder they ran from: $(ls -A "$runs/from" | tr '\n' ' ')"
  wrong=$((wrong + 1))
fi

# Each failed row sends the author to a subsection of the README: it must be there.
python3 "$here/report.py" --check-readme "$here/../../README.md" || wrong=$((wrong + 1))
[ "$wrong" -eq 0 ] && echo "check test: ${#expected[@]} packages, each failing exactly its rows"
