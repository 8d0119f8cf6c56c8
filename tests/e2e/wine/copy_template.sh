#!/usr/bin/env bash
# A fresh Wine prefix from the clean template of make_template.sh: everything copied with cp -a
# (never hard links, through which a server would rewrite the template's registry), but Wine's own
# programs and DLLs, which nothing writes, linked in from the template's store.
#   copy_template.sh TEMPLATE PREFIX
set -euo pipefail
template=$1
prefix=$2
if [ ! -f "$template/system.reg" ]; then
  echo "no Wine prefix template in $template: build the project first" >&2
  exit 1
fi
rm -rf "$prefix"
mkdir -p "$(dirname "$prefix")"
cp -a "$template" "$prefix"
cp -al "$template-builtins/." "$prefix/"
