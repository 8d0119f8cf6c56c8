#!/usr/bin/env bash
# The check's own test: check_package_test.sh BUILD PACKAGES RUNS. Runs check_package.sh on every package
# folder the build made (PACKAGES/<case>/<case>.msi), each in a prefix of its own under RUNS, three
# at a time, and compares the rows that failed with the rows each case must fail.
set -uo pipefail

build=$1 packages=$2 runs=$3
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
declare -A expected=(
  [Reference]=""
  [NoImpersonateTypes]="tables.types"
  [DetectsIntoAnotherProperty]="upgrade.actions upgrade.old upgrade.stamp view32.stamp"
  [NoConditions]="uninstall.box uninstall.answer"
  [PreserveAfterRemoveExistingProducts]="tables.order upgrade.old"
  [NoChecker]="checker.place"
  [CheckerSetByAction]=""
  [CheckerOnCommandLine]=""
)
# What a case's deployment gives msiexec, when it gives anything.
declare -A properties=(
  [CheckerOnCommandLine]='AI_DBVETTER.EXE=C:\Corvane Tools\Dbvetter.exe'
)
mkdir -p "$runs"
running=0
for case in "${!expected[@]}"; do
  given=()
  [ -n "${properties[$case]:-}" ] && given=("${properties[$case]}")
  "$here/check_package.sh" "$build" "$packages/$case/$case.msi" "$runs/$case" "${given[@]}" \
    </dev/null >"$runs/$case.out" 2>&1 &
  running=$((running + 1))
  if [ "$running" -ge 3 ]; then wait -n; running=$((running - 1)); fi
done
wait

wrong=0
printf '%-36s %-52s %s\n' package "rows that must fail" "rows that failed"
for case in $(printf '%s\n' "${!expected[@]}" | sort); do
  failed=$(sed -n 's/^FAIL  \([a-z0-9.]*\):.*/\1/p' "$runs/$case.out" | sort | tr '\n' ' ' | sed 's/ $//')
  want=$(printf '%s\n' ${expected[$case]} | sort | tr '\n' ' ' | sed 's/ $//')
  closed=$(grep -c '^check-package: [0-9]* rows' "$runs/$case.out" || true)
  verdict=ok
  if [ "$failed" != "$want" ] || [ "$closed" -ne 1 ]; then verdict=WRONG; wrong=$((wrong + 1)); fi
  printf '%-36s %-52s %-52s %s\n' "$case" "${want:--}" "${failed:--}" "$verdict"
  [ "$verdict" = ok ] || sed 's/^/    /' "$runs/$case.out"
done
[ "$wrong" -eq 0 ] && echo "check test: ${#expected[@]} packages, each failing exactly its rows"
