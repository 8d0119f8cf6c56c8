#!/usr/bin/env bash
# The symbolic links of the contract cases, in a Wine machine before its server starts: a Windows
# program under Wine cannot make one.
#   link_fixtures.sh PREFIX
# In the machine's TEMP (C:\users\<user>\Temp): corvane-contract-links\target\target.txt, with
# folder-link leading to the folder and file-link to the file, as stage::SymbolicLinks names them.
set -euo pipefail
base=$1/drive_c/users/$(id -un)/Temp/corvane-contract-links
mkdir -p "$base/target"
printf 'target' >"$base/target/target.txt"
ln -sfn target "$base/folder-link"
ln -sfn target/target.txt "$base/file-link"
