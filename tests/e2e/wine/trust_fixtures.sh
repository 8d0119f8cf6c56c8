#!/usr/bin/env bash
# Fixtures of the trust check that only the Linux side can make, in a Wine machine before its server
# starts: under Wine a Windows program can neither give a file away nor make a symbolic link, and
# Wine shows a file of another Unix uid as owned by Anonymous Logon, a mode o+w as Everyone's write.
#   trust_fixtures.sh PREFIX STANDIN
# In the machine's TEMP (C:\users\<user>\Temp), one {ProductCode} folder per case, each holding the
# stand-in as Dbvetter.exe, and the folder that {C0DE0006-...}, a link, leads to. What was done is
# written to corvane-trust-fixtures.txt there: the tests fail, saying why, when it is not "root".
set -euo pipefail
prefix=$1
standin=$2
temp=$prefix/drive_c/users/$(id -un)/Temp
mkdir -p "$temp"
status=$temp/corvane-trust-fixtures.txt
if [ "$(id -u)" -ne 0 ]; then
  echo "not root (uid $(id -u)): no file can be given to another owner" >"$status"
  exit 0
fi
other=65534
plant() {  # plant PRODUCTCODE: the folder and the stand-in in it, as the installing user makes them
  mkdir -p "$temp/$1"
  chmod 755 "$temp/$1"
  cp "$standin" "$temp/$1/Dbvetter.exe"
  chmod 644 "$temp/$1/Dbvetter.exe"
}
plant "{C0DE0001-7E57-4A11-9C0D-000000000001}"
plant "{C0DE0002-7E57-4A11-9C0D-000000000002}"
chown "$other" "$temp/{C0DE0002-7E57-4A11-9C0D-000000000002}/Dbvetter.exe"
plant "{C0DE0003-7E57-4A11-9C0D-000000000003}"
chmod o+w "$temp/{C0DE0003-7E57-4A11-9C0D-000000000003}/Dbvetter.exe"
plant "{C0DE0004-7E57-4A11-9C0D-000000000004}"
chown "$other" "$temp/{C0DE0004-7E57-4A11-9C0D-000000000004}"
plant "{C0DE0005-7E57-4A11-9C0D-000000000005}"
chmod o+w "$temp/{C0DE0005-7E57-4A11-9C0D-000000000005}"
plant "corvane-link-target"
ln -sfn corvane-link-target "$temp/{C0DE0006-7E57-4A11-9C0D-000000000006}"
echo "root" >"$status"
